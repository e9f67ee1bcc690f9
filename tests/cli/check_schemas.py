#!/usr/bin/python3
"""The JSON outputs of quillmere-cli against the schemas in docs/schemas.

check_schemas.py CLI BS2SIM SCHEMA_FOLDER

Runs the CLI's demo site (demo --serve), takes the real outputs of report --format json, watch
--format jsonl (a good refresh, and a failed one against a port where no server listens),
devices, users and doors --format json, and validates each against its schema.
Then, for every member of each output (the first item of each list standing for the rest), puts
a value of another JSON type in its place: the schema must refuse each such change. Exits 1
with what went wrong.
"""

import copy
import json
import os
import re
import signal
import socket
import subprocess
import sys

import jsonschema

cli, sim, folder = sys.argv[1:4]


def schema(name):
    with open(os.path.join(folder, name + ".schema.json"), encoding="utf-8") as f:
        return json.load(f)


schemas = {name: schema(name) for name in ("report", "watch", "devices", "users", "doors")}
store = {s["$id"]: s for s in schemas.values()}


def validator(name):
    resolver = jsonschema.RefResolver.from_schema(schemas[name], store=store)
    return jsonschema.Draft202012Validator(schemas[name], resolver=resolver)


def other_type(value):
    """A value of another JSON type than `value`."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return 1
    if value is None:
        return 0
    if isinstance(value, list):
        return {}
    return []


def members(document, path=()):
    """The path of every member of `document`, lists standing for their items by their first."""
    if isinstance(document, dict):
        for key, value in document.items():
            yield path + (key,)
            yield from members(value, path + (key,))
    elif isinstance(document, list) and document:
        yield from members(document[0], path + (0,))


def with_value(document, path, value):
    changed = copy.deepcopy(document)
    target = changed
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = value
    return changed


def at(document, path):
    for step in path:
        document = document[step]
    return document


failures = []
env = {k: v for k, v in os.environ.items() if k != "QUILLMERE_CONFIG_DIR"}
env["QUILLMERE_BS2SIM"] = sim
demo = subprocess.Popen([cli, "demo", "--serve"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                        env=env, text=True)
config = None
for line in demo.stdout:
    match = re.search(r"QUILLMERE_CONFIG_DIR=(\S+)", line)
    if match:
        config = match.group(1)
        break
try:
    if config is None:
        sys.exit("the demo did not keep its site running")
    env = dict(env, QUILLMERE_CONFIG_DIR=config)

    def output(*args):
        run = subprocess.run([cli, *args], env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            failures.append("%s: exit %d: %s" % (" ".join(args), run.returncode, run.stderr))
            return []
        return [json.loads(line) for line in run.stdout.splitlines()]

    outputs = {
        "report": output("report", "--all-zones", "--read-back", "24", "--format", "json"),
        "watch": output("watch", "--all-zones", "--format", "jsonl", "--refreshes", "1",
                        "--interval", "1"),
        "devices": output("devices", "--format", "json"),
        "users": output("users", "--format", "json"),
        "doors": output("doors", "--format", "json"),
    }
    # A failed refresh's line: the store pointed at a port where no server listens.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed_port = s.getsockname()[1]
    subprocess.run([cli, "settings", "set", "bs2-api-url",
                    "http://127.0.0.1:%d/api/" % closed_port], env=env, check=True)
    stale = subprocess.run([cli, "watch", "--all-zones", "--format", "jsonl", "--refreshes", "1",
                            "--interval", "1"], env=env, capture_output=True, text=True,
                           timeout=120)
    outputs["watch"] += [json.loads(line) for line in stale.stdout.splitlines()]
    if not any("stale" in line for line in outputs["watch"]):
        failures.append("watch: no line for the failed refresh: %r" % stale.stdout)

    for name, documents in outputs.items():
        check = validator(name)
        if not documents:
            failures.append("%s: no output" % name)
        for document in documents:
            for error in check.iter_errors(document):
                failures.append("%s: %s at %s" % (name, error.message, list(error.path)))
            listed = document.get("rows", document.get("arrived", [document.get("stale")]))
            if not listed:
                failures.append("%s: an empty list proves little: %s" % (name, document))
            for path in members(document):
                value = other_type(at(document, path))
                if check.is_valid(with_value(document, path, value)):
                    failures.append("%s: the schema lets %s be %r" % (name, list(path), value))
    count = sum(len(d) for d in outputs.values())
finally:
    demo.send_signal(signal.SIGTERM)
    demo.wait(timeout=30)

for failure in failures:
    print(failure)
print("%d outputs checked against their schemas: %s" % (count, "failed" if failures else "valid"))
sys.exit(1 if failures else 0)
