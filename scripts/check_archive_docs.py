#!/usr/bin/env python3
"""Checks that the unpacked release archive is complete on its own: every link of every shipped
document and every file a document or a tool's --help names resolves inside the unpacked folder,
and every shell example (a ```sh block) runs from that folder as written, using only the shipped
files. Usage: check_archive_docs.py UNPACKED"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

ARCHIVE_FOLDERS = ("linux-x86_64", "windows-x86_64", "windows-x86", "docs")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`([^`\n]+)`")
BLOCK = re.compile(r"^```([a-z]*)\n(.*?)^```", re.S | re.M)
# A path into the archive's own folders, with / or \ (a Windows example).
ARCHIVE_PATH = re.compile(r"(?<![\w./\\-])((?:%s)[/\\][\w./\\-]*\w)" % "|".join(re.escape(f) for f in ARCHIVE_FOLDERS))


def documents(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def exists(root, base, target):
    target = target.replace("\\", "/").split("#")[0]
    return any(os.path.exists(os.path.join(start, target)) for start in (base, root))


def check_references(root, problems):
    count = 0
    for path in documents(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        base, shown = os.path.dirname(path), os.path.relpath(path, root)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            count += 1
            if not exists(root, base, target):
                problems.append(f"{shown}: link to {target}, which is not in the archive")
        for snippet in CODE.findall(text) + [body for _, body in BLOCK.findall(text)]:
            for target in ARCHIVE_PATH.findall(snippet):
                count += 1
                if "..." not in target and not exists(root, root, target):
                    problems.append(f"{shown}: names {target}, which is not in the archive")
    return count


def check_help(root, problems):
    count = 0
    for tool in ("tavenor-host", "tavenor-emulator"):
        done = subprocess.run([os.path.join(root, "linux-x86_64", tool), "--help"], capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            problems.append(f"{tool} --help exits {done.returncode}")
        for target in set(re.findall(r"[\w./-]+\.md\b", done.stdout)):
            count += 1
            if not os.path.exists(os.path.join(root, target)):
                problems.append(f"{tool} --help names {target}, which is not in the archive")
    return count


def port_free(port):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def run_examples(root, problems):
    count = 0
    for path in documents(root):
        with open(path, encoding="utf-8") as f:
            blocks = [body for kind, body in BLOCK.findall(f.read()) if kind == "sh"]
        for body in blocks:
            count += 1
            deadline = time.monotonic() + 30
            while not port_free(8080) and time.monotonic() < deadline:
                time.sleep(0.2)
            with tempfile.TemporaryDirectory() as home:
                # A process group of its own, so that what the example starts in the background
                # ends with it.
                done = subprocess.run(["bash", "-e", "-c", body + "\nkill $(jobs -p) 2>/dev/null || true\nwait"],
                                      cwd=root, capture_output=True, text=True, timeout=300,
                                      env=dict(os.environ, HOME=home), start_new_session=True)
            shown = os.path.relpath(path, root)
            if done.returncode != 0:
                problems.append(f"{shown}: the example exits {done.returncode}:\n{body}{done.stdout}{done.stderr}")
            elif "@end" not in done.stdout and "tavenor-host" in body and "libtavenor.so" in body and "GetVersion" not in body:
                problems.append(f"{shown}: the example's host session did not end:\n{body}{done.stdout}")
            else:
                print(f"  ran the example of {shown} ({len(body.splitlines())} lines)")
    return count


def main():
    root = os.path.abspath(sys.argv[1])
    problems = []
    references = check_references(root, problems)
    helps = check_help(root, problems)
    examples = run_examples(root, problems)
    for problem in problems:
        print("docs: " + problem)
    print(f"docs: {references} references and {helps} --help references checked, {examples} shell examples run, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
