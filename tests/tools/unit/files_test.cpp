// The host tools' shared file handling: the bench file's shape check, the line reader
// and the output checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_toml.h"
#include "input_file.h"
#include "output_file.h"

namespace {

std::string SourcePath(const std::string& relative)
{
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/" + relative;
}

std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "oryx_files_test_" + std::to_string(::getpid()) + "_" + name;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int k = 0; k < count; ++k) {
        out += text;
    }
    return out;
}

TEST(BenchShapeTest, TheTreesBenchFilesPass)
{
    for (const char* file : {"bench/default_bench.toml", "bench/profiles/realistic.toml"}) {
        EXPECT_NO_THROW(files::ReadBenchToml(SourcePath(file))) << file;
    }
}

TEST(BenchShapeTest, NestingKeysAndLengthsAreCountedOutsideStringsAndComments)
{
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: it passes
    };
    const Case cases[] = {
        {"s = \"[[[[[[{{{{{a.b.c.d.e.f\"\n", nullptr},
        {"s = '[[[[[['\n", nullptr},
        {"# [[[[[[ a.b.c.d.e.f\nx = 1\n", nullptr},
        {"s = \"\"\"\n[[[[[[\n\"\"\"\n", nullptr},
        {"s = \"\\\"[[[[[[\"\n", nullptr},
        {"x = 1.5e3\ny = 0.000001\n", nullptr},
        {"\"a.b.c.d.e.f\" = 1\n", nullptr},
        {"a.b.c.d = 1\n", nullptr},
        {"x = [[[[1]]]]\n", nullptr},
        {"[a.b.c.d]\n", nullptr},
        {"x = [" + Repeat("1,", 63) + "1]\n", nullptr},
        {"a.b.c.d.e = 1\n", "a key of more than 4 parts"},
        {"[a.b.c.d.e]\n", "a key of more than 4 parts"},
        {"[[a.b.c.d.e]]\n", "a key of more than 4 parts"},
        {"m = {x = 1, b.c.d.e.f = 2}\n", "a key of more than 4 parts"},
        {"x = [[[[[1]]]]]\n", "nested more than 4 deep"},
        {"x = {a = {b = {c = {d = {e = 1}}}}}\n", "nested more than 4 deep"},
        {"x = [" + Repeat("1,", 64) + "1]\n", "more than 64 values"},
        {"ok = 1\n\nx = [[[[[1]]]]]\n", "line 3: nested"},
    };
    for (const Case& c : cases) {
        const std::string error = files::BenchShapeError(c.text);
        if (c.refusal == nullptr) {
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.text << " -> " << error;
        }
    }
}

std::vector<std::string> LinesOf(const std::string& bytes, std::size_t longest,
                                 std::size_t* cut = nullptr)
{
    const std::string path = TempPath("lines.log");
    std::ofstream(path, std::ios::binary) << bytes;
    files::LineReader reader(path, longest);
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) {
        lines.push_back(line);
    }
    if (cut != nullptr) {
        *cut = reader.CutLines();
    }
    std::remove(path.c_str());
    return lines;
}

std::vector<std::string> Lines(files::LineReader& reader)
{
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(LineReaderTest, AnyLineEndEndsOneLineAndLongLinesAreCut)
{
    EXPECT_EQ(LinesOf("a\r\nb\rc\n\nd", 100), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    std::size_t cut = 0;
    EXPECT_EQ(LinesOf("abcdefg\nhi\r\n", 4, &cut), (std::vector<std::string>{"abcd", "hi"}));
    EXPECT_EQ(cut, 1U);
}

TEST(LineReaderTest, ACrLfSplitAcrossReadsIsOneEnd)
{
    // The reader takes 64 KiB at a time: the CR ends the first read, the LF starts the next.
    const std::string path = TempPath("split.log");
    const std::string first(64 * 1024 - 1, 'x');
    std::ofstream(path, std::ios::binary) << first << "\r\ny\n";
    files::LineReader reader(path, 1024 * 1024);
    EXPECT_EQ(Lines(reader), (std::vector<std::string>{first, "y"}));
    std::remove(path.c_str());
}

TEST(OutputFileTest, AnotherNameForAnInputIsRefusedAndTheInputKept)
{
    const std::string input = TempPath("input.log");
    const std::string hard_link = TempPath("hard.log");
    std::ofstream(input) << "keep me\n";
    ASSERT_EQ(::link(input.c_str(), hard_link.c_str()), 0);
    EXPECT_THROW(files::OutputFile(hard_link, {input}), std::runtime_error);
    EXPECT_THROW(files::OutputFile(::testing::TempDir(), {}), std::runtime_error);
    std::ifstream in(input);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    std::remove(hard_link.c_str());
    std::remove(input.c_str());
}

}  // namespace
