// A bench file as TOML: read within a bound, and its shape (nesting, dotted keys, the
// length of arrays and inline tables) checked before the TOML library sees it, whose
// parser recurses once a level and takes time growing with the square of an array.
#pragma once

#include <cstddef>
#include <string>
#include <toml.hpp>

namespace files {

// A bench file is a few dozen keys of a few sections (bench/default_bench.toml: 5 kB).
constexpr std::size_t kBenchFileBytes = std::size_t{64} * 1024;
// Its keys are SECTION.KEY: two levels; arrays and inline tables give no bench value.
constexpr std::size_t kBenchMostNesting = 4;
constexpr std::size_t kBenchMostKeyParts = 4;
constexpr std::size_t kBenchMostItems = 64;

// Throws std::runtime_error ("PATH: ...") on a file that cannot be read, is too large,
// too deep or too long, or is not TOML.
toml::value ReadBenchToml(const std::string& path);

// The shape check alone: the reason `text` is refused, or empty.
std::string BenchShapeError(const std::string& text);

}  // namespace files
