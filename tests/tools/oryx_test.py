#!/usr/bin/env python3
"""Tests of the oryx host program, one group per command line:
  report ORYX SCHEMA LOG          the JSON validates and every record says what its lines say
  bad_input ORYX SCHEMA WORKDIR   truncated, binary, damaged and missing input: clear errors
  run ORYX SIM SCRIPT WORKDIR     a script on oryx-sim --pty ends as under oryx-sim --script
  shape ORYX WORKDIR              the figures of traces of known shape
  a90 ORYX SIM SCRIPT WORKDIR     figures and pictures of a traced move and speed run
  plots ORYX SIM SCRIPT WORKDIR   the plot's options, window, overlay, marks and script actions"""
import json
import math
import os
import re
import signal
import struct
import subprocess
import sys
import termios
import time

import jsonschema


# Every check fails with what it expected and what it got.
def check(ok, expected, actual):
    if not ok:
        raise AssertionError("expected %s; got %r" % (expected, actual))


def near(actual, expected, tolerance, what):
    check(actual is not None and abs(actual - expected) <= tolerance,
          "%s within %g of %r" % (what, tolerance, expected), actual)


def run(args, **kwargs):
    kwargs.setdefault("timeout", 120)
    result = subprocess.run(args, capture_output=True, **kwargs)
    # A crash (signal, sanitizer report) is never an answer.
    check(result.returncode >= 0, "%s to exit, not to die by a signal" % args, result.returncode)
    check(b"Sanitizer" not in result.stderr and b"runtime error" not in result.stderr,
          "no sanitizer report from %s" % args, result.stderr)
    return result


def report(oryx, schema, path):
    result = run([oryx, "report", path])
    check(result.returncode in (0, 1), "oryx report %s to exit 0 or 1" % path, (result.returncode, result.stderr))
    document = json.loads(result.stdout)
    jsonschema.Draft202012Validator(schema).validate(document)
    return result, document


# The firmware's lines, written again from the JSON fields.
def triple(t):
    return "%d[%d,%d]" % (t["mean"], t["min"], t["max"])


def capture_lines(c):
    lines = ["%s: samples=%d errors=%d duration=%d us rate=%d Hz flags=0x%02X PB12_NOW=%s BIF_LATCHED=%d"
             % (c["label"], c["samples"], c["errors"], c["duration_us"], c["rate_hz"], c["flags"],
                c["pb12_now"], c["bif_latched"])]
    for key in "uvw":
        p = c["phases"][key]
        lines.append("ADC %s mean=%d min=%d max=%d span=%d first=%d last=%d"
                     % (key.upper(), p["mean"], p["min"], p["max"], p["span"], p["first"], p["last"]))
    t = c["trigger"]
    lines.append("TRIGGER CNT after JEOS min=%d max=%d direction_samples up=%d down=%d"
                 % (t["cnt_min"], t["cnt_max"], t["up_samples"], t["down_samples"]))
    if "i_sum" in c:
        s = c["i_sum"]
        lines.append("I_SUM delta counts mean=%d min=%d max=%d; zero U=%d V=%d W=%d"
                     % (s["mean_counts"], s["min_counts"], s["max_counts"], s["zero_u"], s["zero_v"], s["zero_w"]))
    return lines


def window(label, w):
    return "  %s n=%d Id=%s Iq=%s Isum=%s" % (label, w["n"], triple(w["id"]), triple(w["iq"]), triple(w["isum"]))


def run_lines(r):
    m = r["mode"]
    g = r["log"]
    lines = ["%s LOOP ALL OFF: direction=%s reason=%s result=%s flags=0x%04X PB12_NOW=%s BIF_LATCHED=%d"
             % (m, r["direction"], r["reason"], r["result"], r["flags"], r["pb12_now"], r["bif_latched"]),
             "%s LOOP LOG: adc=%d control=%d spi_errors=%d timing_overruns=%d raw_start=%d raw_end=%d "
             "raw_net=%d raw_rpm_x10=%d duration=%d us"
             % (m, g["adc_samples"], g["control_samples"], g["spi_errors"], g["timing_overruns"],
                g["raw_start"], g["raw_end"], g["raw_net_counts"], g["raw_rpm_x10"], g["duration_us"])]
    if m == "POSITION":
        p = r["position"]
        lines.append("POSITION RESULT: motor_target=%d counts output_target=%d mdeg motor_final=%d counts "
                     "motor_error=%d counts output_error=%d mdeg settled=%d settle_max=%d/%d settle_control=%d "
                     "settle_motor_pos=%d settle_motor_error=%d settle_motor_speed_x10=%d"
                     % (p["motor_target_counts"], p["output_target_mdeg"], p["motor_final_counts"],
                        p["motor_error_counts"], p["output_error_mdeg"], p["settled"], p["settle_max_updates"],
                        p["settle_needed_updates"], p["settle_control"], p["settle_motor_pos_counts"],
                        p["settle_motor_error_counts"], p["settle_motor_speed_rpm_x10"]))
    else:
        s = r["speed"]
        lines.append("SPEED RESULT: target_output_rpm=%d target_motor_rpm=%d average_motor_rpm_x10=%d auto_off_ms=%d"
                     % (s["target_output_rpm"], s["target_motor_rpm"], s["average_motor_rpm_x10"], s["auto_off_ms"]))
    c = r["current_peak_ma"]
    lines.append("CURRENT PEAK: U=%d mA V=%d mA W=%d mA" % (c["u"], c["v"], c["w"]))
    for i, s in enumerate(r["stages"]):
        lines.append("STEP %d %s: controls=%d/%d duration=%d us raw=%d->%d net=%d average_rpm_x10=%d"
                     % (i, s["name"], s["controls"], s["target_controls"], s["duration_us"], s["raw_start"],
                        s["raw_end"], s["net_counts"], s["average_rpm_x10"]))
        lines.append("  SPEED ref_rpm_x10=%s measured_rpm_x10=%s"
                     % (triple(s["speed"]["ref_rpm_x10"]), triple(s["speed"]["measured_rpm_x10"])))
        q = s["iq_ref"]
        lines.append("  IQ_REF mean=%d counts (%d mA) range=[%d,%d] counts"
                     % (q["mean_counts"], q["mean_ma"], q["min_counts"], q["max_counts"]))
        pi = s["speed_pi"]
        lines.append("  SPEED_PI P=%s I=%s counts; AW=%d ILIMIT=%d IRESET=%d"
                     % (triple(pi["p_counts"]), triple(pi["i_counts"]), pi["aw_updates"],
                        pi["integral_limit_updates"], pi["integral_reset_updates"]))
        f = s["friction_ff"]
        lines.append("  FRICTION_FF mean=%d range=[%d,%d] counts; START_BOOST=%d/%d speed-loop updates"
                     % (f["mean_counts"], f["min_counts"], f["max_counts"], f["startup_boost_updates"],
                        f["startup_boost_limit_updates"]))
        b = s["boost_release"]
        lines.append("  BOOST_RELEASE confirm_max=%d/%d speed_events=%d timeout_events=%d"
                     % (b["confirm_max_updates"], b["confirm_needed_updates"], b["speed_events"], b["timeout_events"]))
        w = s["windows"]
        lines += [window("ALL", w["all"]), window("TRANSIENT_0_2MS", w["transient_0_2ms"]),
                  window("EARLY_2_20MS", w["early_2_20ms"]), window("STEADY_SECOND_HALF", w["steady_second_half"])]
        o = s["pi_out"]
        lines.append("  PI_OUT Vd_mean=%s Vq_mean=%s saturated=%d/%d"
                     % (triple(o["vd_ticks"]), triple(o["vq_ticks"]), o["saturated_controls"], o["controls"]))
        a = s["pi_action"]
        lines.append("  PI_ACTION deadband Id=%d Iq=%d leak Id=%d Iq=%d"
                     % (a["id_deadband_controls"], a["iq_deadband_controls"], a["id_leak_controls"], a["iq_leak_controls"]))
        lines.append("  IQ_FIRST10:" + "".join(" %d" % v for v in s["iq_first10_counts"]))
    k = r["current_pi_final_integral_q8"]
    lines.append("CURRENT PI FINAL INTEGRAL_Q8: Id=%d Iq=%d" % (k["id"], k["iq"]))
    lines.append("FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI 0100=ENCODER "
                 "0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED")
    return lines


def preflight_lines(r):
    a = r["adc_plausibility"]
    e = r["encoder"]
    return (["PREFLIGHT START: BUS OFF, rotor still, outputs OFF."] + capture_lines(r["capture"]) +
            ["PREFLIGHT ADC PLAUSIBILITY: mean=%d..%d span<=%d result=%s"
             % (a["mean_min"], a["mean_max"], a["span_max"], a["result"]),
             "ENC14 5KHZ BUS-OFF: samples=%d errors=%d overruns=%d first=%d last=%d span=%d result=%s"
             % (e["samples"], e["errors"], e["overruns"], e["first"], e["last"], e["span"], e["result"]),
             "PREFLIGHT PASS; ALL OFF" if r["verdict"] == "PASS" else
             "PREFLIGHT FAIL; POWERED COMMANDS LOCKED; ALL OFF"])


def zero_lines(r):
    lines = ["ZERO START: motor current must be zero; outputs OFF."] + capture_lines(r["capture"])
    if "plausibility_fail" in r:
        p = r["plausibility_fail"]
        lines.append("ZERO PLAUSIBILITY FAIL: mean must be %d..%d and each span <=%d counts."
                     % (p["mean_min"], p["mean_max"], p["span_max"]))
    if r["verdict"] == "PASS":
        o = r["offsets"]
        lines.append("ZERO PASS: U=%d V=%d W=%d" % (o["u"], o["v"], o["w"]))
    else:
        lines.append("ZERO FAILED; POWERED COMMANDS LOCKED; ALL OFF")
    return lines


RENDER = {"run": run_lines, "preflight": preflight_lines, "zero": zero_lines}


def test_report(oryx, schema, log):
    result, document = report(oryx, schema, log)
    records = list(document["records"])
    with open(log, "rb") as f:
        log_lines = re.split(r"\r\n|\r|\n", f.read().decode("ascii"))
    # A run confirmed whose report never came (the board ended the session) is an error at
    # its CONFIRMED line.
    unreported, pending = [], None
    for number, line in enumerate(log_lines, 1):
        if line.startswith("CONFIRMED "):
            unreported += [pending] if pending else []
            pending = number
        elif " LOOP ALL OFF: " in line:
            pending = None
    unreported += [pending] if pending else []
    errors = [e for e in document["errors"] if "has no report" not in e["message"]]
    check([e["line"] for e in document["errors"] if "has no report" in e["message"]] == unreported,
          "an error at each confirmed run without a report %r" % unreported, document["errors"])
    # A session the board ended (a processor fault) may cut its last record short: it is
    # then marked incomplete and named, never filled in.
    if records and not records[-1]["complete"]:
        last = records.pop()
        check(result.returncode == 1, "exit 1 for a record cut short", (result.returncode, result.stderr))
        check([e["line"] for e in errors] == [last["line"]],
              "one error, at the cut record's line %d" % last["line"], errors)
        check("lacks:" in errors[0]["message"], "the error to say what the record lacks:", errors)
    else:
        check(result.returncode == (1 if unreported else 0) and errors == [],
              "exit %d and no other errors" % (1 if unreported else 0),
              (result.returncode, document["errors"], result.stderr))
    reports = sum(1 for line in log_lines if " LOOP ALL OFF: " in line)
    runs = sum(1 for r in document["records"] if r["type"] == "run")
    check(reports == runs, "one run record per LOOP ALL OFF line (%d)" % reports, runs)
    confirmed = [re.search(r"(POSITION|SPEED): .*?(?:output_step|output_target)=(-?\d+)", line)
                 for line in log_lines if line.startswith("CONFIRMED ")]
    for record in records:
        check(record["complete"], "a complete record", record)
        expected = RENDER[record["type"]](record)
        start = record["line"] - 1
        check(log_lines[start:start + len(expected)] == expected,
              "the lines from line %d to read %r" % (record["line"], expected), log_lines[start:start + len(expected)])
        if record["type"] == "run":
            value = int(confirmed.pop(0).group(2))
            letter = ("A" if value > 0 else "B") if record["mode"] == "POSITION" else ("F" if value > 0 else "R")
            check(record["command"] == "%s%d" % (letter, abs(value)), "command %s%d" % (letter, abs(value)),
                  record["command"])
            names = [n for bit, n in enumerate("PB12 BIF ADC U V W X SPI ENCODER DIR MOTION_OR_POSITION TIMING SPEED".split())
                     if record["flags"] & (1 << bit)]
            check(record["faults"] == names, "faults %r from flags 0x%04X" % (names, record["flags"]),
                  record["faults"])
    print("%s: %d records equal to their lines" % (os.path.basename(log), len(records)))


def make_a30_log(sim, script, path):
    with open(path, "wb") as f:
        subprocess.run([sim, "--script", script], stdout=f, stderr=subprocess.DEVNULL, check=True, timeout=120)
    with open(path, "rb") as f:
        return f.read()


def test_bad_input(oryx, schema, sim, script, work):
    os.makedirs(work, exist_ok=True)
    log = make_a30_log(sim, script, os.path.join(work, "a30.log"))
    lines = log.split(b"\r\n")
    start = next(i for i, line in enumerate(lines) if b"LOOP ALL OFF" in line)

    def write(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # A report cut in the middle: an incomplete record, the lack named, exit 1.
    cut = write("truncated.log", b"\r\n".join(lines[:start + 12]))
    result, document = report(oryx, schema, cut)
    runs = [r for r in document["records"] if r["type"] == "run"]
    check(result.returncode == 1 and len(runs) == 1 and not runs[0]["complete"],
          "exit 1 and one incomplete run record", (result.returncode, runs, result.stderr))
    check("STEP" not in runs[0]["stages"][1] and runs[0]["stages"][0]["name"] == "ZERO_50MS",
          "stage 0 ZERO_50MS and stage 1 without its STEP line", runs[0]["stages"])
    check(b"lacks:" in result.stderr and b"CURRENT PI FINAL" in result.stderr,
          "stderr naming the lack of CURRENT PI FINAL", result.stderr)

    # A damaged line inside a report: skipped by its number, nothing guessed.
    damaged = list(lines)
    damaged[start + 3] = b"CURRENT PEAK: U=50#0 mA V=488 mA W=500 mA"
    path = write("damaged.log", b"\r\n".join(damaged))
    result, document = report(oryx, schema, path)
    run_record = [r for r in document["records"] if r["type"] == "run"][0]
    check(result.returncode == 1 and "current_peak_ma" not in run_record and not run_record["complete"],
          "exit 1, an incomplete record without current_peak_ma", (result.returncode, run_record))
    skipped = {"line": start + 4, "message": "malformed CURRENT PEAK line; skipped"}
    check(skipped in document["errors"], "the error %r" % skipped, document["errors"])

    # Other line ends give the same records: LF alone, CR alone, and oryx run's stamped log.
    _, reference = report(oryx, schema, write("crlf.log", log))
    stamped = b"".join(b"%d.%06d < %s\n" % (i, i, line.replace(b"\\", b"\\\\")) for i, line in enumerate(lines))
    stamped += b"99.000000 > H\\r\n"
    for name, data in (("lf.log", log.replace(b"\r\n", b"\n")), ("cr.log", log.replace(b"\r\n", b"\r")),
                       ("stamped.log", stamped)):
        _, document = report(oryx, schema, write(name, data))
        records = [dict(r, line=0) for r in document["records"]]
        check(records == [dict(r, line=0) for r in reference["records"]], "%s's records as with CR LF" % name,
              records)

    # The schema holds a complete run to its mode's block and to the firmware's own end
    # reasons; the reading's signs have a copy in the command's.
    validator = jsonschema.Draft202012Validator(schema)
    good = dict(reference, records=[r for r in reference["records"] if r["type"] == "run"])
    for name, change in (("a made-up reason", lambda r: r.update(reason="MADE_UP")),
                         ("no position block", lambda r: r.pop("position")),
                         ("a speed block too", lambda r: r.update(speed={"target_output_rpm": 1, "target_motor_rpm": 8,
                                                                         "average_motor_rpm_x10": 0, "auto_off_ms": 0})),
                         ("no log", lambda r: r.pop("log"))):
        bad = json.loads(json.dumps(good))
        change(bad["records"][0])
        check(not validator.is_valid(bad), "the schema to refuse a complete run with %s" % name, bad["records"][0])
    run_record = good["records"][0]
    check(run_record["log"]["net_counts_logical"] == -run_record["log"]["raw_net_counts"] > 0,
          "a positive logical copy of the forward move's raw_net_counts", run_record["log"])

    # Not a log at all, or no file: exit 2 with the reason, no JSON.
    for name, data, reason in (("binary.log", bytes(range(256)) * 4, b"not a console log"),
                               ("elf.log", b"\x7fELF\x02\x01\x01" + b"\x00" * 64, b"binary data")):
        result = run([oryx, "report", write(name, data)])
        check(result.returncode == 2 and reason in result.stderr and result.stdout == b"",
              "%s: exit 2, %r on stderr, no output" % (name, reason), (result.returncode, result.stderr, result.stdout))
    result = run([oryx, "report", os.path.join(work, "missing.log")])
    check(result.returncode == 2 and b"cannot read" in result.stderr, "exit 2 and 'cannot read'",
          (result.returncode, result.stderr))

    # Traces: not a trace, damaged rows, no run, a log of another session.
    header = b"time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven\n"
    still = header + b"".join(b"%.7f,0,0,0,0,100,0,0,0,1062,1062,1062,0\n" % (i * 1e-4) for i in range(50))
    for name, data, reason in (("binary.csv", bytes(range(256)) * 4, b"not a trace"),
                               ("still.csv", still, b"no run"),
                               ("header.csv", header, b"no rows")):
        for command in ("metrics", "plot"):
            args = [oryx, command, write(name, data)] + (["-o", os.path.join(work, "x.png")] if command == "plot" else [])
            result = run(args)
            check(result.returncode == 2 and reason in result.stderr,
                  "%s %s: exit 2 and %r" % (command, name, reason), (result.returncode, result.stderr))
    moving = header + b"".join(b"%.7f,0,0,0,0,100,0.1,0,-0.1,1062,1062,1062,%d\n" % (i * 1e-4, 1 if 10 <= i < 40 else 0)
                               for i in range(50))
    damaged_trace = moving.replace(b"0.0020000,", b"0.00200x0,", 1)
    result = run([oryx, "metrics", write("damaged.csv", damaged_trace)])
    check(result.returncode == 0 and b"line 22: not a trace row" in result.stderr,
          "exit 0 and 'line 22: not a trace row'", (result.returncode, result.stderr))
    # One run in each, but not the same run: 3 ms of gates against the report's 1.4 s.
    result = run([oryx, "metrics", write("moving.csv", moving), "--report", os.path.join(work, "a30.log")])
    check(result.returncode == 2 and b"run 1 differs: the gates were driven 0.0029 s in the trace" in result.stderr,
          "exit 2 and 'run 1 differs'", (result.returncode, result.stderr))
    result = run([oryx, "metrics", os.path.join(work, "moving.csv"), "--report", os.path.join(work, "crlf.log"), "--run", "2"])
    check(result.returncode == 2 and b"there is no run 2" in result.stderr, "exit 2 and 'there is no run 2'",
          (result.returncode, result.stderr))
    result = run([oryx, "metrics", os.path.join(work, "moving.csv"), "--command", "A999"])
    check(result.returncode == 2 and b"is not a command" in result.stderr, "exit 2 and 'is not a command'",
          (result.returncode, result.stderr))

    # A trace with another session's log: paired by the time the gates were driven and the
    # direction the rotor turned, the run that differs named; the same session's log pairs.
    session = "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\nexpect ZERO PASS\n"
    for name, command, armed in (("f20", "F20", "SPEED"), ("b90", "B90", "POSITION")):
        write(name + ".script", (session + "send %s\\r\nexpect ARMED %s\nsend Y\nexpect READY AGAIN 12000\n"
                                 % (command, armed)).encode())
        with open(os.path.join(work, name + ".log"), "wb") as f:
            subprocess.run([sim, "--script", os.path.join(work, name + ".script"), "--trace",
                            os.path.join(work, name + ".csv")], stdout=f, stderr=subprocess.DEVNULL,
                           check=True, timeout=120)
    f20_log = open(os.path.join(work, "f20.log"), "rb").read()
    reverse = write("f20-reverse.log", re.sub(rb"raw_net=-(\d+)", rb"raw_net=\1", f20_log))
    f20 = os.path.join(work, "f20.csv")
    for args, reason in (([f20, "--report", os.path.join(work, "b90.log")],
                          b"run 1 differs: the gates were driven 10.0452 s in the trace, 1."),
                         ([os.path.join(work, "b90.csv"), "--report", os.path.join(work, "f20.log")],
                          b"run 1 differs: the gates were driven 1."),
                         ([f20, "--report", reverse], b"run 1 differs: the rotor turned forward in the trace, "
                                                      b"reverse in the report"),
                         ([f20, "--report", os.path.join(work, "f20.log"), "--command", "B90"],
                          b"--command B90 is not run 1")):
        for command in ("metrics", "plot"):
            result = run([oryx, command] + args + (["-o", os.path.join(work, "x.png")] if command == "plot" else []))
            check(result.returncode == 2 and reason in result.stderr and result.stdout == b"",
                  "%s %s: exit 2 and %r" % (command, args, reason), (result.returncode, result.stderr))
    check(metrics(oryx, f20, "--report", os.path.join(work, "f20.log"))["command"] == "F20",
          "F20 with its own log", None)
    # B90's errors in the command's frame, the trace's and the report's alike.
    m = metrics(oryx, os.path.join(work, "b90.csv"), "--report", os.path.join(work, "b90.log"))
    near(m["move"]["final_error_deg"], m["report"]["final_error_deg"], 0.05, "B90's final error against the report's")
    check(m["move"]["final_error_deg"] > 0, "B90 short of its target: a positive error", m["move"])
    _, document = report(oryx, schema, os.path.join(work, "f20.log"))
    speed = [r for r in document["records"] if r["type"] == "run"][0]["speed"]
    check(speed["average_motor_rpm_x10"] < 0 < speed["average_motor_rpm_x10_logical"] == -speed["average_motor_rpm_x10"],
          "F20's average in the sensor's sign below 0, its logical copy above", speed)

    # Ports: none there, not a terminal; a script with faults is refused before any port.
    script_ok = write("ok.script", b"expect READY\n")
    for port, reason in ((os.path.join(work, "no-such-port"), b"cannot open"), ("/dev/null", b"not a terminal"),
                         (script_ok, b"not a terminal")):
        result = run([oryx, "run", script_ok, "--port", port])
        check(result.returncode == 2 and reason in result.stderr, "port %s: exit 2 and %r" % (port, reason),
              (result.returncode, result.stderr))
    faulty = write("faulty.script", b"expect READY\nfault rotor-locked\n")
    result = run([oryx, "run", faulty, "--port", "/dev/null"])
    refusal = b"line 2: 'fault' works only on the simulated bench"
    check(result.returncode == 2 and refusal in result.stderr, "exit 2 and %r" % refusal,
          (result.returncode, result.stderr))
    result = run([oryx, "run", write("bad.script", b"wait soon\n"), "--port", "/dev/null"])
    check(result.returncode == 2 and b"line 1" in result.stderr, "exit 2 and 'line 1'",
          (result.returncode, result.stderr))
    print("bad input: clear errors, no crash")


class SimOnPty:
    def __init__(self, sim):
        self.process = subprocess.Popen([sim, "--pty"], stderr=subprocess.PIPE)
        self.path = None
        deadline = time.monotonic() + 10
        while self.path is None and time.monotonic() < deadline:
            found = re.search(r"console on (\S+)", self.process.stderr.readline().decode())
            if found:
                self.path = found.group(1)
        check(self.path, "oryx-sim --pty to name its port within 10 s", self.path)

    def close(self):
        self.process.kill()
        self.process.wait()


def test_run(oryx, sim, script, work):
    os.makedirs(work, exist_ok=True)
    expected = subprocess.run([sim, "--script", script], capture_output=True, timeout=120).returncode
    short = os.path.join(work, "timeout.script")
    with open(short, "w") as f:
        f.write("expect READY: BUS OFF\nsend H\nexpect NO SUCH LINE 300\n")
    for path, code in ((script, expected), (short, 3)):
        sim_pty = SimOnPty(sim)
        try:
            log = os.path.join(work, os.path.basename(path) + ".log")
            result = run([oryx, "run", path, "--port", sim_pty.path, "--log", log], timeout=60)
        finally:
            sim_pty.close()
        check(result.returncode == code, "%s: exit %d" % (path, code), (result.returncode, result.stderr))
        check(result.stdout.startswith(b"\r\nORYX UNIFIED OUTPUT"), "the banner first", result.stdout[:80])
        with open(log) as f:
            stamped = f.read().splitlines()
        check(re.match(r"^\d+\.\d{6} < ORYX UNIFIED OUTPUT", stamped[1]), "a stamped banner on line 2",
              stamped[:2])
        check(any(re.match(r"^\d+\.\d{6} > H$", line) for line in stamped), "a stamped '> H' line", stamped)
        if code == 0:
            # The console as received, and the stamped log, hold the same complete report.
            received = os.path.join(work, "received.log")
            with open(received, "wb") as f:
                f.write(result.stdout)
            for source in (received, log):
                document = json.loads(run([oryx, "report", source]).stdout)
                runs = [r for r in document["records"] if r["type"] == "run"]
                check(len(runs) == 1 and runs[0]["complete"] and runs[0]["command"] == "A30",
                      "%s: one complete A30 record" % source, (runs, document["errors"]))
                check(runs[0]["reason"] == "DONE_SETTLED", "reason DONE_SETTLED", runs[0]["reason"])
        else:
            timeout = b"script line 3: no line with 'NO SUCH LINE' within 300 ms"
            check(timeout in result.stderr, repr(timeout), result.stderr)

    # Ctrl-C during a confirmed run: X at once, the run ends USER_STOP, exit 130; the log
    # holds the X, the stop and the run's report.
    with open(os.path.join(work, "f1.script"), "w") as f:
        f.write("expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\nexpect ZERO PASS\n"
                "send F1\\r\nexpect ARMED SPEED\nsend Y\nexpect CONFIRMED SPEED\nexpect NEVER 30000\n")
    def interrupt(log, signals):
        sim_pty = SimOnPty(sim)
        try:
            session = subprocess.Popen([oryx, "run", os.path.join(work, "f1.script"), "--port", sim_pty.path,
                                        "--log", log], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            received = b""
            deadline = time.monotonic() + 20
            while b"CONFIRMED SPEED" not in received and time.monotonic() < deadline:
                received += os.read(session.stdout.fileno(), 4096)
            check(b"CONFIRMED SPEED" in received, "CONFIRMED SPEED within 20 s", received[-200:])
            time.sleep(0.3)
            for s in signals:
                session.send_signal(s)
            _, stderr = session.communicate(timeout=5)
        finally:
            sim_pty.close()
        return session.returncode, stderr

    log = os.path.join(work, "interrupted.log")
    code, stderr = interrupt(log, [signal.SIGINT])
    with open(log) as f:
        stamped = f.read().splitlines()
    check(code == 130 and b"SIGINT: X sent" in stderr, "exit 130 and 'SIGINT: X sent'", (code, stderr))
    check(any(re.match(r"^\d+\.\d{6} > X$", line) for line in stamped), "a stamped '> X' line", stamped[-12:])
    check(any("# the stop: SPEED LOOP ALL OFF" in line and "report followed" in line for line in stamped),
          "the stop and the report noted in the log", stamped[-4:])
    document = json.loads(run([oryx, "report", log]).stdout)
    runs = [r for r in document["records"] if r["type"] == "run"]
    check(len(runs) == 1 and runs[0]["complete"] and runs[0]["reason"] == "USER_STOP",
          "one complete USER_STOP record", runs)
    # A second signal ends the session at once, without waiting for the stop.
    code, stderr = interrupt(os.path.join(work, "twice.log"), [signal.SIGTERM, signal.SIGINT])
    check(code == 130 and b"the stop:" not in stderr, "exit 130 before the stop is seen", (code, stderr))

    # A second session sees no banner unless it resets the board: --reset drops DTR (an
    # output speed of 0), which resets oryx-sim --pty to its banner; the port's settings
    # are put back after each session.
    hello = os.path.join(work, "hello.script")
    with open(hello, "w") as f:
        f.write("expect READY: BUS OFF 1500\nsend H\nexpect PREFLIGHT PASS\n")
    sim_pty = SimOnPty(sim)
    try:
        first = run([oryx, "run", hello, "--port", sim_pty.path], timeout=30)
        holder = os.open(sim_pty.path, os.O_RDWR | os.O_NOCTTY)
        settings = termios.tcgetattr(holder)
        settings[4] = settings[5] = termios.B9600
        termios.tcsetattr(holder, termios.TCSANOW, settings)
        settings = termios.tcgetattr(holder)
        again = run([oryx, "run", hello, "--port", sim_pty.path], timeout=30)
        log = os.path.join(work, "reset.log")
        reset = run([oryx, "run", hello, "--port", sim_pty.path, "--reset", "--log", log], timeout=30)
        after = termios.tcgetattr(holder)
        os.close(holder)
    finally:
        sim_pty.close()
    check((first.returncode, again.returncode, reset.returncode) == (0, 3, 0),
          "exit 0, 3 (no banner) and 0 with --reset", (first.returncode, again.returncode, reset.returncode,
                                                       reset.stderr))
    check(reset.stdout.startswith(b"\r\nORYX UNIFIED OUTPUT") and b"PREFLIGHT PASS" in reset.stdout,
          "the banner after the reset, then the preflight", reset.stdout[:80])
    check(after == settings, "the port's settings back as they were", (after, settings))
    with open(log) as f:
        check(f.readline().startswith("0.000000 # reset: a break, then DTR dropped"), "the reset in the log",
              None)

    # The port goes away in the middle of a session.
    sim_pty = SimOnPty(sim)
    long_wait = os.path.join(work, "long.script")
    with open(long_wait, "w") as f:
        f.write("expect READY: BUS OFF\nexpect NEVER 30000\n")
    session = subprocess.Popen([oryx, "run", long_wait, "--port", sim_pty.path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    time.sleep(1.0)
    sim_pty.close()
    _, stderr = session.communicate(timeout=20)
    check(session.returncode == 2 and b"the session cannot go on" in stderr,
          "exit 2 and 'the session cannot go on'", (session.returncode, stderr))
    # A log or standard output that cannot be written ends the session with exit code 2.
    for extra, stdout_path in ((["--log", "/dev/full"], os.devnull), ([], "/dev/full")):
        sim_pty = SimOnPty(sim)
        try:
            with open(stdout_path, "wb") as target:
                session = subprocess.run([oryx, "run", script, "--port", sim_pty.path] + extra, stdout=target,
                                         stderr=subprocess.PIPE, timeout=60)
        finally:
            sim_pty.close()
        check(session.returncode == 2 and b"No space left" in session.stderr,
              "exit 2 and 'No space left' with %s to standard output" % stdout_path,
              (extra, session.returncode, session.stderr))
    print("oryx run on the pseudo-terminal: exit %d as under --script" % expected)


def write_trace(path, rows):
    with open(path, "w") as f:
        f.write("time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,"
                "i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven\n")
        for t, angle, speed_out, gates, amps in rows:
            phase = 2 * math.pi * 50 * t
            f.write("%.7f,%.4f,%.5f,%.3f,%.4f,%d,%.5f,%.5f,%.5f,1062,1062,1062,%d\n"
                    % (t, angle * 8, angle, speed_out * 8, speed_out, 100, amps * math.sin(phase),
                       amps * math.sin(phase - 2 * math.pi / 3), amps * math.sin(phase + 2 * math.pi / 3), gates))


def metrics(oryx, *args):
    result = run([oryx, "metrics"] + list(args))
    check(result.returncode == 0, "oryx metrics %s to exit 0" % " ".join(args), (result.returncode, result.stderr))
    return json.loads(result.stdout)


def test_shape(oryx, work):
    os.makedirs(work, exist_ok=True)
    # A 90-degree move: gates on at 1 s, the active stage from 1.05 s; the output ramps to
    # 99 degrees in 1 s, comes back to 89.5 degrees in 0.5 s and stays; a 1 ms gap in the rows.
    rows = []
    for i in range(40000):
        t = i * 1e-4
        if 1.5 < t < 1.501:
            continue
        a = t - 1.05
        if a <= 0:
            angle, speed = 0.0, 0.0
        elif a <= 1.0:
            angle, speed = 99.0 * a, 99.0 / 6
        elif a <= 1.5:
            angle, speed = 99.0 - 19.0 * (a - 1.0), -19.0 / 6
        else:
            angle, speed = 89.5, 0.0
        gates = 1 if 1.0 <= t < 3.5 else 0
        rows.append((t, angle, speed, gates, 0.5 if gates else 0.0))
    path = os.path.join(work, "move.csv")
    write_trace(path, rows)
    m = metrics(oryx, path, "--command", "A90")
    move, any_run = m["move"], m["any"]
    near(m["active_start_s"], 1.05, 1e-9, "active_start_s")
    near(m["end_s"], 3.4999, 1e-9, "end_s")
    near(move["rise_time_s"], 0.8 * 90 / 99, 2e-4, "rise_time_s")
    near(move["overshoot_deg"], 9.0, 1e-3, "overshoot_deg")
    near(move["final_error_deg"], 0.5, 1e-3, "final_error_deg")
    near(move["settle_time_s"], 1.5 + 0.29, 2e-4, "settle_time_s")
    near(any_run["peak_phase_current_a"], 0.5, 1e-3, "peak_phase_current_a")
    near(any_run["rms_phase_current_a"], 0.5 / math.sqrt(2), 2e-3, "rms_phase_current_a")
    near(any_run["longest_sample_interval_s"], 0.001, 1e-6, "longest_sample_interval_s")
    near(any_run["gates_driven_s"], 2.4999, 1e-6, "gates_driven_s")

    # A move that never comes within a degree has no settle time; a reverse move counts backwards.
    reverse = [(t, -angle * 0.9, -speed, gates, amps) for t, angle, speed, gates, amps in rows]
    write_trace(path, reverse)
    move = metrics(oryx, path, "--command", "B90")["move"]
    check(move["settle_time_s"] is None, "no settle time", move["settle_time_s"])
    near(move["final_error_deg"], 90 - 0.9 * 89.5, 1e-3, "final_error_deg")

    # A 20 rpm speed run: 20 rpm with 0.5 rpm of 5 Hz ripple held from 2 s to 12 s.
    rows = []
    for i in range(130000):
        t = i * 1e-4
        speed = 20.0 + 0.5 * math.sin(2 * math.pi * 5 * t) if 2.0 <= t < 12.0 else 0.0
        gates = 1 if 1.0 <= t < 12.0 else 0
        rows.append((t, 0.0, speed, gates, 0.2 if gates else 0.0))
    path = os.path.join(work, "speed.csv")
    write_trace(path, rows)
    speed = metrics(oryx, path, "--command", "F20")["speed"]
    # 27.4 periods of the ripple in the half: its mean is off by at most 0.5/(27 pi).
    near(speed["steady_error_rpm"], 0.0, 0.01, "steady_error_rpm")
    near(speed["ripple_rms_rpm"], 0.5 / math.sqrt(2), 3e-3, "ripple_rms_rpm")
    near(speed["ripple_peak_to_peak_rpm"], 1.0, 1e-3, "ripple_peak_to_peak_rpm")
    near(speed["steady_from_s"], (12.0 - 1.0001 - 0.05) / 2, 1e-3, "steady_from_s")
    check(speed["steady"] and speed["ramp_end_s"] == 1.6, "steady, the ramp's end at 1.6 s", speed)
    # F75's ramp (6 s) ends after the middle of its stage: the window starts at the ramp's end.
    near(metrics(oryx, path, "--command", "F75")["speed"]["steady_from_s"], 6.0, 1e-9, "F75's steady_from_s")
    reverse_error = metrics(oryx, path, "--command", "R20")["speed"]["steady_error_rpm"]
    check(reverse_error > 39.9, "R20's steady error above 39.9 rpm (the run went forward)", reverse_error)
    # Three runs (the second with a 3 ms gap in its drive, still one run), each read alone.
    spans = ((0.1, 0.3), (0.5, 0.6), (0.603, 0.9), (1.2, 1.25))
    rows = [(i * 1e-4, 0.0, 0.0, int(any(a <= i * 1e-4 < b for a, b in spans)), 0.1) for i in range(15000)]
    three = os.path.join(work, "three.csv")
    write_trace(three, rows)
    for number, duration in ((1, 0.2), (2, 0.4), (3, 0.05), (0, 0.05)):
        any_run = metrics(oryx, three, "--run", str(number))
        check(any_run["runs_in_trace"] == 3, "3 runs in the trace", any_run["runs_in_trace"])
        near(any_run["any"]["run_duration_s"], duration, 2e-4, "run %d's run_duration_s" % number)
    # A speed run ended before its ramp did has no steady figures.
    speed = metrics(oryx, three, "--run", "1", "--command", "F20")["speed"]
    check(speed["steady"] is False and "steady_error_rpm" not in speed, "steady false, no steady error", speed)
    result = run([oryx, "metrics", three, "--run", "4"])
    check(result.returncode == 2 and b"there is no run 4" in result.stderr, "exit 2 and 'there is no run 4'",
          (result.returncode, result.stderr))
    print("figures of traces of known shape: as computed by hand")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "%s to start with the PNG signature" % path, head[:8])
    return struct.unpack(">II", head[16:24])


def traced_session(sim, script, work, name):
    """The script run on oryx-sim with a trace: (trace, console log) in `work`."""
    os.makedirs(work, exist_ok=True)
    trace = os.path.join(work, name + ".csv")
    log = os.path.join(work, name + ".log")
    with open(log, "wb") as f:
        subprocess.run([sim, "--script", script, "--trace", trace], stdout=f, check=True, timeout=300)
    return trace, log


def test_a90(oryx, sim, script, work):
    trace, log = traced_session(sim, script, work, "a90")
    m = metrics(oryx, trace, "--report", log, "--run", "1")
    check(m["command"] == "A90" and m["runs_in_trace"] == 2, "command A90, 2 runs in the trace",
          (m["command"], m["runs_in_trace"]))
    move, rep = m["move"], m["report"]
    check(rep["settled"], "the report's move settled", rep)
    # A trace without a settle time (None) fails here by name, not by a TypeError.
    check(move["settle_time_s"] is not None, "a settle time in the trace", move)
    check(rep["settle_time_s"] is not None, "a settle time in the report", rep)
    near(move["settle_time_s"], rep["settle_time_s"], 0.03, "the trace's settle time")
    near(move["final_error_deg"], rep["final_error_deg"], 0.05, "the trace's final error")
    check(move["overshoot_deg"] < 1.0, "an overshoot below 1 degree", move["overshoot_deg"])
    check(0.2 < move["rise_time_s"] < 1.5, "a rise time within 0.2..1.5 s", move["rise_time_s"])
    check(m["any"]["peak_phase_current_a"] <= 0.6, "a peak phase current of at most 0.6 A",
          m["any"]["peak_phase_current_a"])
    near(m["any"]["longest_sample_interval_s"], 1e-4, 1e-6, "the longest interval between trace rows")
    m = metrics(oryx, trace, "--report", log)
    check(m["command"] == "F20" and m["run"] == 2, "run 2, F20", (m["command"], m["run"]))
    near(m["speed"]["steady_error_rpm"], 0.0, 0.2, "F20's steady error")
    near(m["any"]["gates_driven_s"], 10.05, 0.01, "the time the gates were driven")
    for run_number, name in ((1, "move.png"), (2, "speed.png")):
        png = os.path.join(work, name)
        result = run([oryx, "plot", trace, "--report", log, "--run", str(run_number), "-o", png])
        check(result.returncode == 0, "oryx plot to exit 0", (result.returncode, result.stderr))
        # Five panels: motion, currents, the firmware's currents and angle reading, PWM.
        check(png_size(png) == (1400, 1660), "a 1400 x 1660 picture", png_size(png))
        check(os.path.getsize(png) > 50000, "a picture of more than 50000 bytes", os.path.getsize(png))
    # F20's steady window is marked with the figures metrics gives.
    result = run([oryx, "plot", trace, "--report", log, "--run", "2", "-o", os.path.join(work, "speed.png"),
                  "--gnuplot", work])
    with open(os.path.join(work, "run.gp")) as f:
        script = f.read()
    steady = "set label 'steady window: mean %.9g rpm" % m["speed"]["mean_output_rpm"]
    check(result.returncode == 0 and steady in script, "%r in the script" % steady, (result.stderr, script[-2000:]))
    print("A90 and F20: the figures agree with the reports; pictures made")


def plot(oryx, args, gnuplot_dir):
    """oryx plot with its gnuplot script and data kept: (script, data rows, compare rows)."""
    for name in ("run.gp", "run.dat", "compare.dat"):
        if os.path.exists(os.path.join(gnuplot_dir, name)):
            os.remove(os.path.join(gnuplot_dir, name))
    result = run([oryx, "plot"] + args + ["--gnuplot", gnuplot_dir])
    check(result.returncode == 0, "oryx plot %s to exit 0" % " ".join(args), (result.returncode, result.stderr))
    with open(os.path.join(gnuplot_dir, "run.gp")) as f:
        script = f.read()

    def rows(name):
        path = os.path.join(gnuplot_dir, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return [[float(v) for v in line.split()] for line in f]
    return script, rows("run.dat"), rows("compare.dat")


def marks_at(script, color):
    """The x of every full-height mark line of `color` in the first panel's part of the script."""
    first_panel = script.split("\nplot ")[0]
    return [float(m.group(1)) for m in re.finditer(r"set arrow from ([-\d.e]+), graph 0 to \S+, graph 1 nohead [^\n]*'%s'"
                                                   % re.escape(color), first_panel)]


def test_plots(oryx, sim, script, work):
    trace, log = traced_session(sim, script, work, "plots")
    png = os.path.join(work, "plot.png")
    base = [trace, "--report", log, "-o", png]

    # Bad values are refused with exit 2 and a message that names them; no picture is made.
    with open(os.path.join(work, "other.script"), "w") as f:
        f.write("send H\n")
    for args, message in (
            (["--from", "nan"], b"--from needs a number of seconds"),
            (["--to", "inf"], b"--to needs a number of seconds"),
            (["--from", "abc"], b"--from"),
            (["--from", "0.5", "--to", "0.5"], b"--from must come before --to"),
            (["--from", "-2"], b"keeps 1 s before the gates come on"),
            (["--from", "30", "--to", "31"], b"holds no row of run"),
            (["--channels", "motion,torque"], b"'torque' is no panel"),
            (["--channels", "motion,motion"], b"motion twice"),
            (["--channels", ""], b"--channels needs a value"),
            (["--channels", "watched"], b"the trace has no watched variables"),
            (["--script", os.path.join(work, "other.script")], b"not the script of this trace"),
            (["--compare", trace, "--compare-run", "7"], b"there is no run 7"),
            (["--compare", trace, "--compare-run", "-1"], b"--compare-run counts the runs from 1"),
            (["--gnuplot", os.path.join(work, "no-such-folder")], b"not a folder")):
        if os.path.exists(png):
            os.remove(png)
        result = run([oryx, "plot"] + base + ["--run", "1"] + args)
        check(result.returncode == 2 and message in result.stderr and not os.path.exists(png),
              "exit 2, %r and no picture for %r" % (message, args), (result.returncode, result.stderr))

    # A window selects its rows (100 us apart), and draws the phases of a run longer than a
    # second, which without it shows the rotor frame alone.
    script_text, rows, _ = plot(oryx, base + ["--run", "1", "--from", "0.2", "--to", "0.45"], work)
    times = [r[0] for r in rows]
    check(0.2 <= times[0] < 0.2001 and 0.4499 < times[-1] <= 0.45 and len(rows) in (2500, 2501),
          "the rows of 0.2..0.45 s", (times[0], times[-1], len(rows)))
    check("set xrange [0.2:0.45]" in script_text and "phase U (true)" in script_text,
          "the window's range and the phases", script_text[:600])
    script_text, rows, _ = plot(oryx, base + ["--run", "1"], work)
    check("phase U (true)" not in script_text and "Iq, 10 ms mean" in script_text,
          "the rotor frame alone without a window", script_text[:600])
    # --channels chooses the panels and their order.
    script_text, _, _ = plot(oryx, base + ["--run", "1", "--channels", "sensor,motion"], work)
    check(script_text.count("\nplot ") == 2 and
          script_text.index("angle reading - true") < script_text.index("output angle turned"),
          "two panels, the sensor's first", script_text)

    # The compare run is drawn aligned at its gates coming on: the same run over itself
    # coincides row for row; another run of another mode gives its own speed.
    _, rows, compare = plot(oryx, base + ["--run", "1", "--compare", trace, "--compare-run", "1"], work)
    check(compare is not None and [(r[0], r[1]) for r in compare] == [(r[0], r[1]) for r in rows],
          "the compare rows equal the run's own", (len(rows), compare and len(compare)))
    move_rows = rows
    script_text, rows, compare = plot(oryx, base + ["--run", "2", "--compare", trace, "--compare-run", "1"],
                                      work)
    check("title 'compare - plots.csv run 1'" in script_text, "the compare run in the legend", script_text)
    window_end = float(re.search(r"set xrange \[[-\d.e]+:([-\d.e]+)\]", script_text).group(1))
    check([(r[0], r[1]) for r in compare] == [(r[0], r[1]) for r in move_rows if r[0] <= window_end + 1e-9],
          "the move's rows up to the speed run's window's end %g" % window_end, (compare[-1], rows[-1]))

    # Script actions land at their times: the X that stops the speed run and the fault
    # that trips the last move end their runs within a few control steps; the Y comes
    # just before the gates come on; the fault set and cleared in the first move 200 ms
    # apart. Each is named by its script line.
    def events(script_text):
        listed = re.findall(r"set label '(\d+)  ([-+][\d.]+) s  ([^']*)' at graph 1.02", script_text)
        return [(text, float(x)) for _, x, text in listed]
    for number, last in ((2, "send X"), (3, "fault phase-overcurrent U 2.6")):
        script_text, _, _ = plot(oryx, base + ["--run", str(number), "--script", script], work)
        labels = events(script_text)
        ends = marks_at(script_text, "#d62728")
        check(len(ends) == 1 and labels and labels[-1][0] == last, "an end mark and %r last" % last, labels)
        near(labels[-1][1], ends[0], 0.0006, "%r against the run's end" % last)
        check(labels[1][0] == "send Y" and -0.05 < labels[1][1] < 0.0,
              "send Y within the 50 ms before the gates came on", labels)
        # The load set a second before the speed run, and never cleared, is named under the
        # title; the fault the first move set and cleared is not.
        check("\\nfaults set before: load-torque 0.01'" in script_text, "the load named under the title",
              script_text[:400])
    script_text, _, _ = plot(oryx, base + ["--run", "1", "--script", script], work)
    faults = dict(events(script_text))
    check(set(faults) >= {"fault enc-noise 8", "clear enc-noise"}, "the fault and its clear named", faults)
    near(faults["clear enc-noise"] - faults["fault enc-noise 8"], 0.2, 0.0002, "the time between fault and clear")
    # Without the script an action is named by its number.
    script_text, _, _ = plot(oryx, base + ["--run", "1"], work)
    check([text for text, _ in events(script_text)] == ["action 3", "action 4", "action 5", "action 6"],
          "the actions by number", events(script_text))

    # The current that tripped the last move: 2.6 A on U's sensor over a winding current of a
    # few hundred mA, above the three-in-a-row level (1.81 A) at least.
    script_text, _, _ = plot(oryx, base + ["--run", "3"], work)
    peak = re.search(r"set label 'peak U \+([\d.]+) A at", script_text)
    check(peak is not None and 1.81 <= float(peak.group(1)) <= 3.2, "a sensed peak on U of 1.81..3.2 A",
          peak and peak.group(0))
    # The move's figures marked as metrics gives them.
    m = metrics(oryx, trace, "--report", log, "--run", "1")
    script_text, _, _ = plot(oryx, base + ["--run", "1"], work)
    for text in ("set label 'rise (10-90 %%) %.9g s'" % m["move"]["rise_time_s"],
                 "set label 'settled %.9g s '" % m["move"]["settle_time_s"], "set label 'settle band +-1 deg'"):
        check(text in script_text, "%r in the script" % text, script_text[:3000])
    print("oryx plot: options refused, window, channels, compare, script actions and marks as expected")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command in ("report", "bad_input"):
        with open(args[1]) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        if command == "report":
            test_report(args[0], schema, args[2])
        else:
            test_bad_input(args[0], schema, args[2], args[3], args[4])
    elif command == "run":
        test_run(*args)
    elif command == "shape":
        test_shape(*args)
    elif command == "a90":
        test_a90(*args)
    elif command == "plots":
        test_plots(*args)
    else:
        raise SystemExit("unknown test " + command)


if __name__ == "__main__":
    main()
