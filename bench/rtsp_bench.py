#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The RTSP server under load: one wsptzmd-rtsp per run, N clients in one
client process (rtsp_raw_client.py, or rtspsrc_client.py with one rtspsrc
pipeline per session), over TCP or UDP, at 10 or 100 documents a second.
Prints the server's CPU share and peak resident memory, the documents
received against those sent, and the latency from each document's
tt:UtcTime to its arrival at the client (both on this machine's clock), in
the steady state and while the sessions join.

Each case runs three times in a row: wsptzmd-rtsp, the plain gst-rtsp-server
with the same media and sending path (--plain), and the floor, one send per
client per document of the documents' size and nothing else (--floor); the
ratios of CPU and the p50 difference are printed beside the goals.

  rtsp_bench.py --tool PATH --client PATH --plugin-dir DIR [--plain PATH]
                [--floor PATH] [--seconds S] [--clients 1,10,50]
                [--rates 10,100] [--transports tcp,udp,mixed]

The load is a head whose pan encoder reads NaN: a NaN never equals the
previous reading, so every sample yields a change document, of the size of
the move's documents (the simulated move itself lasts three seconds). The
figures are a report; missed goals are marked, they do not fail the run.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import Server  # noqa: E402

STATE = """[PTZ_POSITION_IS1]
UPDATE_RATE=10
PAN_STATUS=1
TILT_STATUS=1
ZOOM_STATUS=1
PAN_DEG=nan
TILT_DEG=-30.0
ZOOM_MAG=12.0
ZOOM_DURMO=6000
"""

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


def run(args, work, clients, rate, transport, tool=None):
    env = dict(os.environ)
    env["GST_PLUGIN_PATH"] = args.plugin_dir
    env["GST_REGISTRY"] = os.path.join(work, "server-registry.bin")
    cenv = dict(os.environ)
    cenv.pop("GST_PLUGIN_PATH", None)
    cenv["GST_REGISTRY"] = os.path.join(work, "client-registry.bin")
    state = os.path.join(work, "nan.state")
    interval = str(1000 // rate)
    server = Server([tool or args.tool, "--port", "0", "--state", state, "--interval", interval],
                    env, urls=[r"rtsp://\S+"], timeout=30)
    url = server.urls[0].group(0)
    # "mixed": half the clients over TCP, half over UDP, on one stream.
    split = [("tcp", clients - clients // 2), ("udp", clients // 2)] if transport == "mixed" \
        else [(transport, clients)]
    procs = [subprocess.Popen(["/usr/bin/python3", args.client, url, "--protocol", t,
                               "--sessions", str(n), "--seconds", str(args.seconds),
                               "--quiet", "--probation", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=cenv)
             for t, n in split if n > 0]
    # The CPU share is taken once every session is playing, until shortly
    # before the client ends them.
    deadline = time.time() + 30
    server.wait_for_line("playing", 30, number=clients)
    # The joins' own work settles before the CPU share is taken.
    time.sleep(0.5)
    t0, c0 = time.time(), cpu_seconds(server.pid)
    time.sleep(max(1.0, args.seconds - (time.time() - (deadline - 30)) - 1.0))
    t1, c1 = time.time(), cpu_seconds(server.pid)
    out = ""
    for client in procs:
        client_out, client_err = client.communicate(timeout=args.seconds + 60)
        out += client_out
        if client.returncode != 0:
            sys.stderr.write("client failed (exit %d): %s\n" % (client.returncode,
                                                                client_err[-1500:]))
    hwm = status_kb(server.pid, "VmHWM")
    rss = status_kb(server.pid, "VmRSS")
    server.stop()
    summaries = [json.loads(l)["summary"] for l in out.splitlines() if '"summary"' in l]
    errors = [json.loads(l)["error"] for l in out.splitlines() if '"error"' in l]
    latencies = [x for s in summaries for x in s["latencies"]]
    joining = [x for s in summaries for x in s.get("join_latencies", [])]
    documents = sum(s["documents"] for s in summaries)
    received = [s["documents"] for s in summaries]
    lost = sum(s["lost"] for s in summaries)
    return {
        "clients": clients, "rate": rate, "transport": transport,
        "cpu": 100.0 * (c1 - c0) / (t1 - t0), "hwm_mb": hwm / 1024.0, "rss_mb": rss / 1024.0,
        "received_min": min(received) if received else 0,
        "received_max": max(received) if received else 0,
        "sessions": len(summaries), "lost": lost, "errors": len(errors),
        "p50_ms": 1000 * percentile(latencies, 50), "p99_ms": 1000 * percentile(latencies, 99),
        "max_ms": 1000 * max(latencies) if latencies else float("nan"),
        "join_p50_ms": 1000 * percentile(joining, 50),
        "join_p99_ms": 1000 * percentile(joining, 99),
        "document_bytes": sum(s["bytes"] for s in summaries) / documents if documents else 0,
    }


def run_floor(args, clients, rate, transport, size):
    out = subprocess.run([args.floor, "--clients", str(clients), "--rate", str(rate),
                          "--seconds", str(max(2.0, args.seconds - 2)), "--size",
                          str(max(1, int(size))), "--transport", transport],
                         capture_output=True, text=True, timeout=args.seconds + 30, check=True)
    return json.loads(out.stdout)["cpu"]


def ratio(a, b):
    return a / b if b > 0 else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--client", required=True,
                        help="rtsp_raw_client.py (lean, the default of scripts/bench-rtsp) or "
                        "rtspsrc_client.py (GStreamer's rtspsrc)")
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--plain", help="plain-rtsp-server, run beside each case")
    parser.add_argument("--floor", help="send-floor, run beside each case")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--clients", default="1,10,50")
    parser.add_argument("--rates", default="10,100")
    parser.add_argument("--transports", default="tcp,udp,mixed",
                        help="tcp, udp, mixed (half the clients each way, on one stream)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="wsptzmd-bench-rtsp-")
    with open(os.path.join(work, "nan.state"), "w") as f:
        f.write(STATE)
    # A warm registry, so that the server's peak memory is its own and not
    # that of a first plugin scan.
    env = dict(os.environ, GST_PLUGIN_PATH=args.plugin_dir,
               GST_REGISTRY=os.path.join(work, "server-registry.bin"))
    subprocess.run(["gst-inspect-1.0", "wsptzmd"], env=env, stdout=subprocess.DEVNULL, check=True)

    results = []
    header = ("%-9s %5s %4s  %7s %7s %7s  %-13s %5s %4s  %7s %7s %7s  %8s %8s" %
              ("transport", "rate", "cli", "cpu%", "hwm MB", "rss MB", "docs/client", "lost", "err",
               "p50 ms", "p99 ms", "max ms", "join p50", "join p99"))
    if args.plain:
        header += "  %7s %7s %7s  %7s %7s %9s" % ("plain%", "floor%", "x plain", "x floor",
                                                 "p50 +ms", "plain p99")
    print(header)
    for transport in args.transports.split(","):
        for rate in (int(r) for r in args.rates.split(",")):
            for clients in (int(c) for c in args.clients.split(",")):
                r = run(args, work, clients, rate, transport)
                line = ("%-9s %4d %4d  %7.2f %7.1f %7.1f  %5d..%-6d %5d %4d  %7.3f %7.3f %7.3f"
                        "  %8.3f %8.3f" %
                        (transport, rate, clients, r["cpu"], r["hwm_mb"], r["rss_mb"],
                         r["received_min"], r["received_max"], r["lost"], r["errors"],
                         r["p50_ms"], r["p99_ms"], r["max_ms"], r["join_p50_ms"],
                         r["join_p99_ms"]))
                if args.plain:
                    plain = run(args, work, clients, rate, transport, tool=args.plain)
                    floor = run_floor(args, clients, rate, transport, r["document_bytes"]) \
                        if args.floor else float("nan")
                    r["plain"] = plain
                    r["floor_cpu"] = floor
                    line += "  %7.2f %7.2f %7.2f  %7.2f %+7.3f %9.3f" % (
                        plain["cpu"], floor, ratio(r["cpu"], plain["cpu"]), ratio(r["cpu"], floor),
                        r["p50_ms"] - plain["p50_ms"], plain["p99_ms"])
                results.append(r)
                print(line, flush=True)
    print()
    print("Documents per client: %g s at the rate, less the time a session takes to start; "
          "latency in the steady state from a second after the last session started, \"join\" "
          "while sessions were starting." % args.seconds)
    goals = []
    for r in results:
        tag = "%s %d Hz %d clients" % (r["transport"], r["rate"], r["clients"])
        if r["rate"] == 10 and r["clients"] == 50:
            goals.append(("%s: server CPU" % tag, "%.2f%%" % r["cpu"], "< 2%", r["cpu"] < 2))
            goals.append(("%s: peak resident" % tag, "%.1f MB" % r["hwm_mb"], "< 20 MB",
                          r["hwm_mb"] < 20))
        goals.append(("%s: p99 latency" % tag, "%.3f ms" % r["p99_ms"], "< 2 ms", r["p99_ms"] < 2))
        goals.append(("%s: lost / session errors" % tag, "%d / %d" % (r["lost"], r["errors"]),
                      "0 / 0", r["lost"] == 0 and r["errors"] == 0))
        if "plain" in r and r["clients"] == 50 and r["transport"] in ("tcp", "mixed"):
            x = ratio(r["cpu"], r["plain"]["cpu"])
            goals.append(("%s: CPU against the plain server" % tag, "%.2fx" % x, "<= 1.25x",
                          x <= 1.25))
            d = r["p50_ms"] - r["plain"]["p50_ms"]
            goals.append(("%s: p50 against the plain server" % tag, "%+.3f ms" % d, "<= +0.15",
                          d <= 0.15))
    width = max(len(g[0]) for g in goals)
    for what, got, goal, met in goals:
        print("  %-*s  %12s  goal %-8s %s" % (width, what, got, goal, "met" if met else "MISSED"))
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    print("\nresults: %s" % os.path.join(work, "results.json"))


if __name__ == "__main__":
    main()
