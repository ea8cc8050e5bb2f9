#!/usr/bin/env python3
"""The host tools refuse hostile input as oryx-sim does: each case its exit code, a
message that starts with the tool's name and says why, and every input file unchanged
(by checksum); a refused case leaves no new file behind.

hostile_input.py ORYX CAMPAIGN SIM SCRIPT WORKDIR"""
import hashlib
import os
import resource
import signal
import subprocess
import sys
import tempfile

DEEP_TOML = b"a = " + b"[" * 4400 + b"]" * 4400 + b"\n"
DEEP_TABLE = b"a = " + b"{b = " * 3000 + b"1" + b"}" * 3000 + b"\n"
DEEP_KEY = b"a." * 3000 + b"b = 1\n"
LONG_ARRAY = b"[motor]\nx = [" + b",".join([b"1"] * 10000) + b"]\n"
BIG_TOML = b"# " + b"x" * 70000 + b"\n"
RUN_LINE = (b'{"plan":"0123456789abcdef","base_digest":"0000000000000000","run":0,"bench":0,'
            b'"start_angle_index":0,"start_angle_deg":1.5,"command":"A30","sim_seed":1,'
            b'"values":{"motor.resistance_ohm":1.0}}\n')
DISTRIBUTION = (b'[[parameter]]\nname = "drivetrain.backlash_deg"\nunit = "deg"\n%s\n'
                b'why = "a test"\n')

# (what, tool, arguments, extra files {name: bytes}, standard input or None, exit code,
#  what the message says). {x} names file x of the case's folder, {dir} the folder,
# {link} a link to the log; {simcopy} a copy of the simulator; a last argument ">FILE" or
# ">>FILE" is standard output, ">capped" a file in the folder, every file the tool writes
# limited to 1 KiB (RLIMIT_FSIZE, SIGXFSZ ignored: the write fails short). Files "log", "trace", "script" and
# "base" are always there: a real A30 session's log and trace, its script, a bench file.
CASES = [
    # An output never replaces an input, follows a link or empties a folder.
    ("report onto its log", "oryx", ["report", "{log}", "-o", "{log}"], {}, None, 2, "is the input"),
    ("report through a link to its log", "oryx", ["report", "{log}", "-o", "{link}"], {}, None, 2, "is a link"),
    ("report onto a folder", "oryx", ["report", "{log}", "-o", "{dir}"], {}, None, 2, "is a folder"),
    ("report into a missing folder", "oryx", ["report", "{log}", "-o", "{dir}/no/r.json"], {}, None, 2, "its folder"),
    ("report with an empty output name", "oryx", ["report", "{log}", "-o", ""], {}, None, 2, "needs a value"),
    ("metrics with an empty log name", "oryx", ["metrics", "{trace}", "--report", ""], {}, None, 2,
     "needs a value"),
    ("metrics onto the trace", "oryx", ["metrics", "{trace}", "-o", "{trace}"], {}, None, 2, "is the input"),
    ("metrics onto the log", "oryx", ["metrics", "{trace}", "--report", "{log}", "-o", "{log}"], {}, None, 2,
     "is the input"),
    ("plot onto the trace", "oryx", ["plot", "{trace}", "-o", "{trace}"], {}, None, 2, "is the input"),
    ("plot onto the log", "oryx", ["plot", "{trace}", "--report", "{log}", "-o", "{log}"], {}, None, 2,
     "is the input"),
    ("plot onto a folder", "oryx", ["plot", "{trace}", "-o", "{dir}"], {}, None, 2, "is a folder"),
    ("run's log onto its script", "oryx", ["run", "{script}", "--port", "/dev/null", "--log", "{script}"], {}, None,
     2, "is the input"),
    ("campaign markdown onto the base", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{base}", "--markdown", "{base}"], {}, None,
     2, "is the input"),
    ("campaign JSON onto the base", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{base}", "--json", "{base}"], {}, None, 2,
     "is the input"),
    ("campaign JSON onto the simulator", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{base}", "--sim", "{simcopy}", "--json",
      "{simcopy}"], {}, None, 2, "is the input"),
    ("campaign's two outputs one file", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{base}", "--markdown", "{dir}/t",
      "--json", "{dir}/t"], {}, None, 2, "the same file"),
    # Every failed write reaches the exit code.
    ("report to a full disk", "oryx", ["report", "{log}", "-o", "/dev/full"], {}, None, 2, "No space"),
    ("metrics to a full disk", "oryx", ["metrics", "{trace}", "-o", "/dev/full"], {}, None, 2, "No space"),
    ("plot to a full disk", "oryx", ["plot", "{trace}", "-o", "/dev/full"], {}, None, 2, "No space"),
    ("report's standard output on a full disk", "oryx", ["report", "{log}", ">/dev/full"], {}, None, 2,
     "standard output"),
    ("metrics' standard output on a full disk", "oryx", ["metrics", "{trace}", ">/dev/full"], {}, None, 2,
     "standard output"),
    ("simulator's standard output capped at 1 KiB", "oryx-sim", ["--script", "{script}", ">capped"], {}, None, 2,
     "File too large"),
    ("report's standard output capped at 1 KiB", "oryx", ["report", "{log}", ">capped"], {}, None, 2,
     "File too large"),
    ("report appended to its log", "oryx", ["report", "{log}", ">>{log}"], {}, None, 2, "is the input"),
    ("campaign markdown to a full disk", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{base}", "--markdown", "/dev/full"], {},
     None, 2, "No space"),
    # A campaign run that did not run is an error, found before any table.
    ("campaign on a refused base bench", "oryx-campaign",
     ["--benches", "2", "--angles", "1", "--commands", "A30", "--base", "{bad}", "--markdown", "{dir}/t.md"],
     {"bad": b"[drivetrain]\ngear_ratio = -1\n"}, None, 2, "gear_ratio"),
    ("campaign on no simulator", "oryx-campaign",
     ["--benches", "2", "--angles", "1", "--commands", "A30", "--base", "{base}", "--sim", "/bin/true",
      "--markdown", "{dir}/t.md"], {}, None, 2, "refuses the base bench or is none"),
    ("campaign seed with a sign", "oryx-campaign", ["--seed", "-1"], {}, None, 2, "--seed"),
    ("campaign seed beyond 64 bits", "oryx-campaign", ["--seed", "18446744073709551616"], {}, None, 2, "--seed"),
    ("campaign unknown option", "oryx-campaign", ["--bogus"], {}, None, 2, "--bogus"),
    ("campaign benches out of range", "oryx-campaign", ["--benches", "0"], {}, None, 2, "--benches"),
    ("campaign too large", "oryx-campaign", ["--benches", "100000", "--angles", "100"], {}, None, 2,
     "more than a campaign holds"),
    ("campaign command of terminal codes", "oryx-campaign", ["--commands", "\x1b[2J" + "A" * 100000], {}, None, 2,
     "'\\x1B[2JAAA"),
    ("metrics command of terminal codes", "oryx", ["metrics", "{trace}", "--command", "\x1b[2JA30"], {}, None, 2,
     "'\\x1B[2JA30' is not a command"),
    ("campaign command twice", "oryx-campaign", ["--commands", "A30,A30"], {}, None, 2, "twice"),
    ("oryx unknown option", "oryx", ["report", "{log}", "--bogus"], {}, None, 2, "--bogus"),
    ("oryx run number not a number", "oryx", ["metrics", "{trace}", "--run", "x"], {}, None, 2, "--run"),
    # Hostile files: deep, long, huge, through a pipe.
    ("campaign base nested deep", "oryx-campaign", ["--base", "{deep}"], {"deep": DEEP_TOML}, None, 2,
     "nested more than"),
    ("campaign base of deep inline tables", "oryx-campaign", ["--base", "{deep}"], {"deep": DEEP_TABLE}, None, 2,
     "nested more than"),
    ("campaign base with a deep key", "oryx-campaign", ["--base", "{deep}"], {"deep": DEEP_KEY}, None, 2,
     "a key of more than"),
    ("campaign base with a long array", "oryx-campaign", ["--base", "{long}"], {"long": LONG_ARRAY}, None, 2,
     "values in one array"),
    ("campaign base too large", "oryx-campaign", ["--base", "{big}"], {"big": BIG_TOML}, None, 2, "larger than"),
    ("campaign base that is a folder", "oryx-campaign", ["--base", "{dir}"], {}, None, 2, "--base"),
    # The distributions file: read as a bench file is, each range checked against the
    # simulator at both ends before the first run.
    ("campaign distributions nested deep", "oryx-campaign", ["--distributions", "{deep}"], {"deep": DEEP_TOML},
     None, 2, "nested more than"),
    ("campaign distributions too large", "oryx-campaign", ["--distributions", "{big}"], {"big": BIG_TOML}, None, 2,
     "larger than"),
    ("campaign distributions of another form", "oryx-campaign", ["--distributions", "{d}"],
     {"d": DISTRIBUTION % b'low = 0.0\nhigh = 1.0\ndistribution = "log-uniform"'}, None, 2,
     "a log-uniform range must be above 0"),
    ("campaign distributions beyond the simulator's range", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--distributions", "{d}", "--markdown", "{dir}/t.md"],
     {"d": DISTRIBUTION % b'low = 0.0\nhigh = 20.0\ndistribution = "uniform"'}, None, 2,
     "at the high end of its range"),
    ("campaign distributions of an unknown key", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--distributions", "{d}", "--markdown", "{dir}/t.md"],
     {"d": (DISTRIBUTION % b'low = 0.0\nhigh = 1.0\ndistribution = "uniform"').replace(b"backlash_deg", b"colour")},
     None, 2, "unknown bench parameter 'drivetrain.colour'"),
    ("campaign JSON onto the distributions", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--distributions", "{d}", "--json", "{d}"],
     {"d": DISTRIBUTION % b'low = 0.0\nhigh = 0.5\ndistribution = "uniform"'}, None, 2, "is the input"),
    ("campaign replay beyond its runs", "oryx-campaign",
     ["--benches", "1", "--angles", "2", "--commands", "A30", "--replay", "2", "--replay-dir", "{dir}"], {}, None,
     2, "the campaign has runs 0..1"),
    ("campaign replay into an empty folder name", "oryx-campaign", ["--replay", "0", "--replay-dir", ""], {}, None,
     2, "--replay-dir needs a value"),
    ("campaign replay onto its base", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--base", "{dir}/run-0.script", "--replay", "0",
      "--replay-dir", "{dir}"], {"run-0.script": b"[motor]\n"}, None, 2, "is the input"),
    ("campaign replay with a sign", "oryx-campaign", ["--replay", "-1"], {}, None, 2, "--replay"),
    ("campaign replay into a missing folder", "oryx-campaign",
     ["--benches", "1", "--angles", "1", "--commands", "A30", "--replay", "0", "--replay-dir", "{dir}/no"], {},
     None, 2, "its folder"),
    # The campaign's steps: lines are checked before anything runs, and name nothing to run.
    ("campaign plan appended to its base", "oryx-campaign", ["plan", "--base", "{base}", ">>{base}"], {}, None, 2,
     "is the input"),
    ("campaign run of /dev/zero", "oryx-campaign", ["run", "/dev/zero"], {}, None, 2, "a line longer than"),
    ("campaign run of a shard 0 of 3", "oryx-campaign", ["run", "--shard", "0/3", "{r}"], {"r": RUN_LINE}, None, 2,
     "--shard"),
    ("campaign run of a shard of a piece", "oryx-campaign", ["run", "--shard", "1/3", "{r}"], {"r": RUN_LINE}, None,
     2, "--shard takes a whole plan"),
    ("campaign run line naming a program", "oryx-campaign", ["run", "/dev/stdin"], {},
     RUN_LINE.replace(b'"run":0,', b'"run":0,"sim":"/bin/sh",'), 2, "/dev/stdin:1: not a run of a campaign "
     "plan: an unknown field 'sim'"),
    ("campaign run on another base bench", "oryx-campaign", ["run", "{r}"], {"r": RUN_LINE}, None, 2,
     "is not the plan's base bench"),
    ("campaign table of no plan", "oryx-campaign", ["table", "--plan", "{r}", "{r}"], {"r": RUN_LINE}, None, 2,
     ":1: not a campaign plan's first line"),
    ("campaign table onto its results", "oryx-campaign", ["table", "--plan", "{r}", "{r}", "--markdown", "{r}"],
     {"r": RUN_LINE}, None, 2, "is the input"),
    ("report of a folder", "oryx", ["report", "{dir}"], {}, None, 2, "is a folder"),
    ("report of a missing log", "oryx", ["report", "{dir}/missing.log"], {}, None, 2, "cannot read"),
    ("run of a script without end", "oryx", ["run", "/dev/zero", "--port", "/dev/null"], {}, None, 2,
     "larger than"),
    ("run of a script with a fault", "oryx", ["run", "{bad}", "--port", "/dev/null"],
     {"bad": b"fault rotor-locked\n"}, None, 2, "only on the simulated bench"),
    ("report of a binary log through a pipe", "oryx", ["report", "/dev/stdin"], {}, b"\x00\x01" * 100, 2,
     "binary data"),
    ("metrics of a trace with no run", "oryx", ["metrics", "{still}"],
     {"still": b"time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,i_u_a,"
               b"i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven\n0.0001,0,0,0,0,1,0,0,0,1,1,1,0\n"}, None, 2, "no run"),
    # oryx-sim reads a bench file or script through a pipe as any file, within a bound.
    ("simulator's standard output on a full disk", "oryx-sim", ["--script", "{script}", ">/dev/full"], {}, None,
     2, "standard output"),
    ("simulator bench through a pipe", "oryx-sim", ["--script", "{script}", "--bench", "/dev/stdin"], {},
     b"[motor]\nresistance_ohm = -1\n", 2, "resistance_ohm"),
    ("simulator bench without end", "oryx-sim", ["--script", "{script}", "--bench", "/dev/zero"], {}, None, 2,
     "larger than"),
    ("simulator script without end", "oryx-sim", ["--script", "/dev/zero"], {}, None, 2, "larger than"),
    ("simulator bench nested deep", "oryx-sim", ["--script", "{script}", "--bench", "{deep}"],
     {"deep": DEEP_TOML}, None, 2, "nested more than"),
    ("simulator bench with a deep key", "oryx-sim", ["--script", "{script}", "--bench", "{deep}"],
     {"deep": DEEP_KEY}, None, 2, "a key of more than"),
    ("simulator trace with an empty name", "oryx-sim", ["--script", "{script}", "--trace", ""], {}, None, 2,
     "needs a file name"),
    # Hostile text in a message is quoted with its escapes and cut.
    ("script line of terminal codes", "oryx-sim", ["--script", "{bad}"],
     {"bad": b"\x1b[2J\x1b[31m" + b"x" * 1000000 + b"\n"}, None, 2, "unknown action '\\x1B[2J\\x1B[31mxxx"),
    ("fault name of terminal codes", "oryx-sim", ["--script", "{bad}"], {"bad": b"fault \x1b]0;title\x07\n"},
     None, 2, "unknown fault '\\x1B]0;title\\x07'"),
    ("fault argument a million digits", "oryx-sim", ["--script", "{bad}"],
     {"bad": b"fault load-torque " + b"1" * 1000000 + b"\n"}, None, 2, "is not a decimal number"),
    # Input that is hostile only in form gives the right result.
    ("a tiny legal load", "oryx-sim", ["--script", "{ok}"],
     {"ok": b"fault load-torque 1e-320\nexpect READY: BUS OFF\n"}, None, 0, None),
    ("a script with a byte-order mark", "oryx-sim", ["--script", "{ok}"],
     {"ok": b"\xef\xbb\xbfexpect READY: BUS OFF\n"}, None, 0, None),
    ("a script through a pipe", "oryx-sim", ["--script", "/dev/stdin"], {}, b"expect READY: BUS OFF\n", 0, None),
    ("a long time-stamped log line", "oryx", ["report", "{long}"], {"long": b"0.000001 < " + b"x" * 100000 + b"\n"},
     None, 0, None),
    ("a trace row with NaN", "oryx", ["metrics", "{nan}"], {"nan": b"NAN_TRACE"}, None, 0, "line 3: not a trace row"),
    ("report of /dev/zero", "oryx", ["report", "/dev/zero"], {}, None, 2, "binary data"),
    ("metrics of /dev/zero", "oryx", ["metrics", "/dev/zero"], {}, None, 2, "a line longer than"),
    ("metrics of a trace whose row never ends", "oryx", ["metrics", "/dev/stdin"], {},
     b"time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,i_u_a,i_v_a,i_w_a,"
     b"ccr1,ccr2,ccr3,gates_driven\n" + b"1" * 2000000, 2, "a line longer than"),
    ("metrics of a binary file", "oryx", ["metrics", "{bin}"], {"bin": bytes(range(256)) * 8}, None, 2,
     "not a trace"),
]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def capped():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


def run_case(tools, base_files, folder, case):
    what, tool, arguments, extra, stdin, code, says = case
    paths = {"dir": folder}
    extra = {n: base_files["nan"] if d == b"NAN_TRACE" else d for n, d in extra.items()}
    for name, data in list(base_files.items()) + list(extra.items()):
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "wb") as f:
            f.write(data)
    paths["link"] = os.path.join(folder, "link.json")
    os.symlink(paths["log"], paths["link"])
    if any("{simcopy}" in a for a in arguments):
        paths["simcopy"] = os.path.join(folder, "oryx-sim")
        with open(tools["oryx-sim"], "rb") as source, open(paths["simcopy"], "wb") as f:
            f.write(source.read())
        os.chmod(paths["simcopy"], 0o755)
    args = [tools[tool]] + [a.format(**paths) for a in arguments]
    stdout = subprocess.PIPE
    limit = None
    if args[-1] == ">capped":
        args[-1] = ">" + os.path.join(folder, "capped.out")
        limit = capped
    if args[-1].startswith(">"):
        target = args.pop()
        stdout = open(target.lstrip(">"), "ab" if target.startswith(">>") else "wb")
    files = {n: p for n, p in paths.items() if os.path.isfile(p) and not os.path.islink(p)}
    before = {n: digest(p) for n, p in files.items()}
    listing = sorted(os.listdir(folder))
    try:
        done = subprocess.run(args, input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=120, preexec_fn=limit)
    finally:
        if stdout is not subprocess.PIPE:
            stdout.close()
    problems = []
    if done.returncode != code:
        problems.append("exit code %d" % done.returncode)
    if says is not None and (not done.stderr.startswith(tool.encode() + b": ") or says.encode() not in done.stderr):
        problems.append("message %r" % done.stderr[-300:])
    if b"\x1b" in done.stderr or len(done.stderr) > 4000:
        problems.append("a raw escape or %d bytes in the message" % len(done.stderr))
    if {n: digest(p) for n, p in files.items()} != before:
        problems.append("an input file changed")
    if code == 2 and sorted(os.listdir(folder)) != listing:
        problems.append("files appeared: %s" % sorted(set(os.listdir(folder)) - set(listing)))
    return problems


def main():
    oryx, campaign, sim, script, work = sys.argv[1:6]
    tools = {"oryx": oryx, "oryx-campaign": campaign, "oryx-sim": sim}
    os.makedirs(work, exist_ok=True)
    log = os.path.join(work, "a30.log")
    trace = os.path.join(work, "a30.csv")
    with open(log, "wb") as f:
        subprocess.run([sim, "--script", script, "--trace", trace], stdout=f, stderr=subprocess.DEVNULL,
                       check=True, timeout=120)
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    base_files = {}
    for name, path in (("log", log), ("trace", trace), ("script", script),
                       ("base", os.path.join(sources, "bench", "profiles", "realistic.toml"))):
        with open(path, "rb") as f:
            base_files[name] = f.read()
    rows = base_files["trace"].split(b"\n")
    base_files["nan"] = b"\n".join(rows[:2] + [b"nan" + rows[2][rows[2].index(b","):]] + rows[3:])
    failures = []
    for case in CASES:
        with tempfile.TemporaryDirectory(dir=work) as folder:
            problems = run_case(tools, base_files, folder, case)
        if problems:
            failures.append("%s: %s" % (case[0], "; ".join(problems)))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("hostile input: %d cases, each its exit code and message, no input changed" % len(CASES))


if __name__ == "__main__":
    main()
