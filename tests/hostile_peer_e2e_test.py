"""A hostile or broken peer at the terminal's address: the built add-in, loaded by tavenor-host,
against loopback peers that drip their replies, send endless 1xx replies, huge or malformed values,
or present another key than the paired terminal. For each case: the text the cashier reads, the
call's wall time against its limit (only a generous bound is asserted, to catch a hang; the times
are printed), and what the peer received.

The peer is a proxy in front of tavenor-emulator: every request goes through to the emulator
except the one the case makes hostile, so registration and polling run as with a real terminal.
Set HOSTILE_TIMES=path to have the measured times written there as well.
"""
import glob
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import EMULATOR, WINE_RUN, Emulator, EmulatorCase, HostSession  # noqa: E402

OUT = "s:-"
PAY = f"PayByCard e {OUT} n:500 {OUT} {OUT} {OUT} {OUT}"
CONNECT_SEC = 1
REQUEST_SEC = 2
OPERATION_SEC = 4
REGISTER_SEC = 3
# One exchange may take the connect limit and the larger of the request and receive limits.
EXCHANGE_SEC = CONNECT_SEC + REQUEST_SEC
REGISTER_EXCHANGE_SEC = CONNECT_SEC + max(REQUEST_SEC, REGISTER_SEC)
# Added to every bound: the host's start-up under wine, polling, the machine being busy. The
# peers below drip for a minute, so a call that ignores its limit still stands out.
SLACK_SEC = 8

UNREADABLE = "Терминал вернул непонятный ответ (HTTP 200)."
NOT_CONFIRMED = "Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите."
KEY_CHANGED = "Нет связи с терминалом: сертификат терминала не совпадает с сохранённым."
DROPPED = "Нет связи с терминалом: соединение прервано."
TIMES = []


# --- the hostile peer ------------------------------------------------------------------------

def read_head(connection):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        head += chunk
        if len(head) > 1 << 20:
            return None
    return head[:head.index(b"\r\n\r\n") + 4]


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    return {"method": method, "target": target, "path": target.split("?")[0], "headers": headers}


def forward(head, port):
    """The emulator's whole reply to this request head, over a connection of its own."""
    lines = [line for line in head.decode("latin-1").split("\r\n")[:-2] if not line.lower().startswith("connection:")]
    request = ("\r\n".join(lines) + "\r\nConnection: close\r\n\r\n").encode("latin-1")
    with socket.create_connection(("127.0.0.1", port), timeout=30) as upstream:
        upstream.sendall(request)
        reply = b""
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                return reply
            reply += chunk


def json_reply(body, status="200 OK"):
    data = body.encode("utf-8") if isinstance(body, str) else body
    return (f"HTTP/1.1 {status}\r\nContent-Type: application/json\r\nContent-Length: {len(data)}\r\n"
            "Connection: close\r\n\r\n").encode("ascii") + data


def replace_in_reply(reply, change):
    """The emulator's JSON reply with its body changed by change(dict) (Content-Length redone)."""
    head, body = reply.split(b"\r\n\r\n", 1)
    status = head.split(b"\r\n")[0].decode("ascii").split(" ", 1)[1]
    document = json.loads(body.decode("utf-8"))
    change(document)
    return json_reply(json.dumps(document, ensure_ascii=False), status)


class Peer:
    """A loopback proxy to the emulator that treats requests of one path as the case says.

    behaviour(connection, head, forward_reply) is called for the hostile requests; it may send
    anything (or nothing) and return. Every request head received is kept in .requests."""

    def __init__(self, upstream_port, path=None, behaviour=None, nth=None):
        self.upstream = upstream_port
        self.path, self.behaviour, self.nth = path, behaviour, nth
        self.seen = 0
        self.requests = []
        self.stop = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.settimeout(0.05)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        try:
            connection.settimeout(30)
            head = read_head(connection)
            if head is None:
                return
            request = parse_head(head)
            self.requests.append(request)
            hostile = request["path"] == self.path
            if hostile:
                self.seen += 1
                hostile = self.nth is None or self.seen == self.nth
            if hostile:
                self.behaviour(self, connection, head)
            else:
                connection.sendall(forward(head, self.upstream))
        except OSError:
            pass
        finally:
            connection.close()

    def wait(self, seconds):
        """Sleeps unless the peer is being stopped; False once it is."""
        return not self.stop.wait(seconds)

    def close(self):
        self.stop.set()
        self.thread.join()
        self.listener.close()


def drip(pieces, every):
    """Sends the first piece, then one byte of the rest per interval, for at most a minute."""
    def behaviour(peer, connection, head):
        first, rest = pieces
        connection.sendall(first)
        for i in range(min(len(rest), int(60 / every))):
            if not peer.wait(every):
                return
            connection.sendall(rest[i:i + 1])
    return behaviour


def storm_1xx(peer, connection, head):
    for _ in range(600):
        connection.sendall(b"HTTP/1.1 102 Processing\r\n\r\n")
        if not peer.wait(0.1):
            return


def send(data):
    def behaviour(peer, connection, head):
        connection.sendall(data)
    return behaviour


def changed(change):
    """The emulator's answer with its JSON body changed."""
    def behaviour(peer, connection, head):
        connection.sendall(replace_in_reply(forward(head, peer.upstream), change))
    return behaviour


def close_without_answer(peer, connection, head):
    pass


def set_data(**values):
    def change(document):
        document.setdefault("data", {}).update(values)
    return change


def set_status(code):
    def change(document):
        document["statusCode"] = code
    return change


def status_success_with(**values):
    """A /v2/status answer of success carrying these values in data (or at the top for statusCode)."""
    def change(document):
        data = document.setdefault("data", {})
        data["status"] = "success"
        for key, value in values.items():
            if key == "statusCode":
                document["statusCode"] = value
            elif key == "cardMask":
                data.setdefault("chequeInfo", {})["cardMask"] = value
            else:
                data[key] = value
    return change


# --- running the add-in ----------------------------------------------------------------------

def settings(address, register_sec=REGISTER_SEC):
    return ["SetParameter s:pollintervalms s:20", f"SetParameter s:connecttimeoutsec s:{CONNECT_SEC}",
            f"SetParameter s:requesttimeoutsec s:{REQUEST_SEC}",
            f"SetParameter s:operationtimeoutsec s:{OPERATION_SEC}",
            f"SetParameter s:registertimeoutsec s:{register_sec}", f"SetParameter s:address s:{address}"]


class Timed:
    def __init__(self, record, seconds):
        self.record, self.seconds = record, seconds

    @property
    def ok(self):
        return self.record["result"]["value"] is True

    @property
    def text(self):
        return self.record["lastError"]["text"]

    def outputs(self):
        return {c["param"]: c["value"] for c in self.record["changed"]}


def timed_calls(address, calls, data, before=()):
    """Runs the settings and `before` calls, then times each call; the Timed records."""
    session = HostSession(data=data)
    try:
        for line in settings(address) + list(before):
            session.call(line)
        timed = []
        for line in calls:
            start = time.monotonic()
            record = session.call(line)
            timed.append(Timed(record, time.monotonic() - start))
        return timed
    finally:
        session.close()


def log_text(data):
    text = b""
    for name in sorted(glob.glob(os.path.join(data, "logs", "tavenor-*.log"))):
        with open(name, "rb") as raw:
            text += raw.read()
    return text.decode("utf-8", "replace")


def journal_text(data):
    try:
        with open(os.path.join(data, "payments.json"), "rb") as raw:
            return raw.read().decode("utf-8")
    except FileNotFoundError:
        return ""


def record_time(case, seconds, limit):
    build = "windows-x64 (wine)" if WINE_RUN else "linux"
    TIMES.append((build, case, seconds, limit))
    print(f"  [{build}] {case}: {seconds:.2f} s (limit {limit} s)", file=sys.stderr)


class HostilePeerTest(EmulatorCase):
    def run_case(self, name, path, behaviour, call, nth=None, before=()):
        self.emulator.control("reset")  # each case registers anew
        data = tempfile.mkdtemp(prefix="tavenor-data-", dir=self.data)
        peer = Peer(self.emulator.port, path, behaviour, nth)
        try:
            (result,) = timed_calls(f"127.0.0.1:{peer.port}", [call], data, before)
        finally:
            peer.close()
        return result, peer, data

    def check_bound(self, name, result, limit):
        record_time(name, result.seconds, limit)
        self.assertLess(result.seconds, limit + SLACK_SEC, f"{name}: held the call")

    # --- deadlines and one text per fault (the transport) ---------------------------------------

    def test_each_exchange_ends_by_its_limit_with_one_text_per_fault(self):
        body = json.dumps({"statusCode": 0, "errorText": "", "data": {"processId": "p" * 900}}).encode()
        dripped_body = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                        % len(body), body)
        dripped_headers = (b"HTTP/1.1 200 OK\r\n", b"X-Drip: " + b"d" * 200)
        oversize = json_reply('{"statusCode":0}')
        big_headers = b"".join(b"X-%d: %s\r\n" % (i, b"v" * 1024) for i in range(300))
        oversize = oversize.replace(b"\r\n\r\n", b"\r\n" + big_headers + b"\r\n", 1)
        timed_out = "Нет связи с терминалом: таймаут ответа."
        dropped = "Нет связи с терминалом: соединение прервано."
        too_large = "Нет связи с терминалом: ответ терминала слишком велик."
        # (case, hostile path, behaviour, call, limit of the call in seconds, expected text: an
        # exact text, or a function of it)
        cases = [
            ("payment reply dripped a byte a second", "/v2/payment", drip(dripped_body, 1.0), PAY,
             EXCHANGE_SEC, lambda text: "таймаут ответа" in text),
            # A registration that does not end in time reads as one the cashier has not allowed.
            ("registration reply dripped a byte a second", "/v2/register", drip(dripped_body, 1.0),
             "DeviceTest s:- s:-", REGISTER_EXCHANGE_SEC, NOT_CONFIRMED),
            ("device information headers dripped", "/v2/deviceinfo", drip(dripped_headers, 1.0),
             "DeviceTest s:- s:-", EXCHANGE_SEC, timed_out),
            # Each status request ends by its limit; the operation then by its own.
            ("status replies a 1xx stream", "/v2/status", storm_1xx, PAY, OPERATION_SEC + EXCHANGE_SEC,
             lambda text: "таймаут ответа" in text or "не завершил операцию за 4 с" in text),
            ("connection closed without an answer", "/v2/deviceinfo", close_without_answer,
             "DeviceTest s:- s:-", EXCHANGE_SEC, dropped),
            ("reply that is no HTTP", "/v2/deviceinfo", send(b"SSH-2.0-OpenSSH_9.2\r\n\r\n"),
             "DeviceTest s:- s:-", EXCHANGE_SEC, dropped),
            ("headers of 300 KiB", "/v2/deviceinfo", send(oversize), "DeviceTest s:- s:-", EXCHANGE_SEC,
             too_large),
            ("body of 5 MiB", "/v2/deviceinfo", send(json_reply(b'{"statusCode":0,"x":"' + b"x" * (5 << 20) + b'"}')),
             "DeviceTest s:- s:-", EXCHANGE_SEC, UNREADABLE),
        ]
        for name, path, behaviour, call, limit, expected in cases:
            with self.subTest(name):
                result, peer, data = self.run_case(name, path, behaviour, call)
                self.check_bound(name, result, limit)
                self.assertFalse(result.ok)
                if callable(expected):
                    self.assertTrue(expected(result.text), result.text)
                else:
                    self.assertEqual(result.text, expected)
                self.assertEqual(journal_text(data), "", "nothing was paid")

    def test_silent_tls_peer_times_out_by_the_connect_limit(self):
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(4)
            address = f"https://127.0.0.1:{silent.getsockname()[1]}"
            (result,) = timed_calls(address, ["DeviceTest s:- s:-"], self.data)
        self.check_bound("TLS peer that never answers the handshake", result, CONNECT_SEC)
        self.assertEqual(result.text, "Нет связи с терминалом: нет соединения с терминалом (таймаут).")

    # --- what the terminal says is checked (depends on the checks of the driver and client) -----

    def test_terminal_values_are_checked(self):
        big = "T" * (100 * 1024)
        pan = "4400123456789012"

        def unreadable(result, data):
            """A status code that is no whole number within 32 bits is no success: not paid."""
            self.assertFalse(result.ok)
            self.assertIn("Терминал вернул непонятный ответ (HTTP 200).", result.text)
            self.assertEqual(journal_text(data), "")

        cases = [
            # (case, hostile path, behaviour, check(result, data))
            ("statusCode 2^32 with success", "/v2/status", changed(status_success_with(statusCode=4294967296)),
             unreadable),
            ("statusCode -2^32 with success", "/v2/status", changed(status_success_with(statusCode=-4294967296)),
             unreadable),
            ('statusCode "4294967296" with success', "/v2/status",
             changed(status_success_with(statusCode="4294967296")), unreadable),
            ("CR LF in errorText", "/v2/payment",
             changed(lambda doc: (set_status(102)(doc), doc.update(errorText="bad\r\n12:00:00.000 ОПЛАТА ПРОВЕДЕНА"))),
             lambda r, d: (self.assertFalse(r.ok),
                           self.assertNotIn("\r\n12:00:00.000 ОПЛАТА", log_text(d)),
                           self.assertRegex(log_text(d), r"(?i)bad\\x0d\\x0a12:00:00\.000"))),
            ("processId of 100 KiB", "/v2/payment", changed(set_data(processId=big)),
             lambda r, d: (self.assertFalse(r.ok),
                           self.assertLess(max(map(len, log_text(d).split("\r\n"))), 4096))),
            ("transactionId of 100 KiB", "/v2/status", changed(status_success_with(transactionId=big)),
             lambda r, d: (self.assertLess(len(journal_text(d)), 4096),
                           self.assertLess(max(map(len, log_text(d).split("\r\n"))), 4096))),
            ("full card number", "/v2/status", changed(status_success_with(cardMask=pan)),
             lambda r, d: (self.assertTrue(r.ok, r.text),
                           self.assertEqual(r.outputs().get(1), "440012******9012"))),
        ]
        for name, path, behaviour, check in cases:
            with self.subTest(name):
                result, peer, data = self.run_case(name, path, behaviour, PAY)
                self.check_bound(name, result, OPERATION_SEC + EXCHANGE_SEC)
                check(result, data)

    # --- an impostor at the paired terminal's address -------------------------------------------

    def test_impostor_with_another_key_receives_no_token(self):
        terminal = HttpsEmulator()
        try:
            address = f"https://127.0.0.1:{terminal.port}"
            paid = timed_calls(address, [PAY], self.data)[0]
            self.assertTrue(paid.ok, paid.text)
            reference = paid.outputs()[4]
        finally:
            terminal.stop()
        impostor = HttpsEmulator(terminal.port)  # a new key made at its start
        try:
            calls = ["DeviceTest s:- s:-", PAY, f'RefundByCard e {OUT} n:500 {OUT} s:"{reference}" {OUT} {OUT}']
            results = timed_calls(address, calls, self.data)
            received = impostor.log()
        finally:
            impostor.stop()
        for name, result in zip(("DeviceTest", "PayByCard", "RefundByCard"), results):
            self.check_bound(f"impostor key: {name}", result, EXCHANGE_SEC * 2)
            self.assertEqual(result.text, KEY_CHANGED, name)
        for request in received:
            self.assertNotIn("accesstoken", request["headers"], request)
            self.assertNotIn("refreshtoken", request["query"].lower(), request)
        self.assertEqual(journal_text(self.data).count('"key"'), 1, "only the paired terminal's payment")


    # --- the verified connection lost before the request ------------------------------------------

    def test_refresh_token_never_reaches_another_key_after_the_verified_connection_is_lost(self):
        # The paired terminal's key answers the connection that is checked first (over WinHTTP the
        # token-less probe); that connection is then lost, and whoever answers the next one has
        # another key. The renewal that follows carries the refresh token in its URL.
        for ending in ("close", "drop"):
            with self.subTest(ending):
                self.emulator.control("reset")
                self.emulator.control("config", tokenLifetimeSec=60)  # every later call renews first
                data = tempfile.mkdtemp(prefix="tavenor-data-", dir=self.data)
                front = SwitchingFront(self.emulator.port)
                try:
                    address = f"https://127.0.0.1:{front.port}"
                    (paired,) = timed_calls(address, ["DeviceTest s:- s:-"], data)
                    self.assertTrue(paired.ok, paired.text)
                    self.assertTrue(front.issued, "the registration went through the front")
                    front.drop_after_next(ending)
                    results = timed_calls(address, ["DeviceTest s:- s:-"] * 2, data)
                    strangers = front.stranger_bytes()
                finally:
                    front.close()
                for result in results:
                    self.check_bound(f"verified connection lost ({ending})", result, EXCHANGE_SEC * 2)
                    self.assertFalse(result.ok)
                # A connection dropped after a kept-alive answer may still be taken for the next
                # request before its end is seen: that request then fails on it.
                self.assertEqual(results[1].text, KEY_CHANGED)
                self.assertIn(results[0].text, (KEY_CHANGED, DROPPED) if ending == "drop" else (KEY_CHANGED,))
                self.assertTrue(strangers, "the client reached the other key")
                received = b"".join(strangers)
                self.assertNotIn(b"refreshtoken", received.lower())
                self.assertNotIn(b"accesstoken", received.lower())
                for token in front.issued:
                    self.assertNotIn(token.encode(), received)


def self_signed(folder, name):
    """A fresh P-256 key and a self-signed certificate for 127.0.0.1, as a device has: the paths
    of the PEM certificate and key."""
    cert, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


def with_connection_header(reply, value):
    """The reply with its Connection header (if any) replaced by this one."""
    head, body = reply.split(b"\r\n\r\n", 1)
    lines = [line for line in head.split(b"\r\n") if not line.lower().startswith(b"connection:")]
    return b"\r\n".join(lines + [b"Connection: " + value]) + b"\r\n\r\n" + body


class SwitchingFront:
    """HTTPS at the terminal's address in front of the HTTP emulator, with the paired key: each
    connection carries one request through. After drop_after_next(ending), the next connection
    still has the paired key and answers one request, then is lost: "close" says so in its answer
    (Connection: close), "drop" answers as if it stayed open and closes at once. Every later
    connection presents another key, gets a 404 for whatever it asks, and all it received is kept.
    The tokens the emulator issued through the front are kept in .issued."""

    def __init__(self, upstream_port):
        self.upstream = upstream_port
        self.work = tempfile.mkdtemp(prefix="tavenor-front-")
        self.paired = self.context(*self_signed(self.work, "paired"))
        self.other = self.context(*self_signed(self.work, "other"))
        self.ending = None  # None: every connection is the paired terminal's
        self.dropped = False  # the paired key's last connection has come
        self.issued = set()
        self.strangers = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.settimeout(0.05)
        self.port = self.listener.getsockname()[1]
        self.threads = []
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    @staticmethod
    def context(cert, key):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    def drop_after_next(self, ending):
        with self.lock:
            self.ending, self.dropped = ending, False

    def run(self):
        while not self.stop.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with self.lock:
                stranger = self.ending is not None and self.dropped
                ending = self.ending if not stranger else None
                if self.ending is not None:
                    self.dropped = True
            thread = threading.Thread(target=self.serve, args=(connection, stranger, ending), daemon=True)
            self.threads.append(thread)
            thread.start()

    def serve(self, connection, stranger, ending):
        connection.settimeout(10)
        received = bytearray()
        if stranger:  # counted even when the client gives up during the handshake
            with self.lock:
                self.strangers.append(received)
        try:
            with (self.other if stranger else self.paired).wrap_socket(connection, server_side=True) as tls:
                if stranger:
                    self.keep_all(tls, received)
                    return
                head = read_head(tls)
                if head is None:
                    return
                reply = forward(head, self.upstream)
                self.note_tokens(reply)
                tls.sendall(with_connection_header(reply, b"keep-alive" if ending == "drop" else b"close"))
        except (OSError, ValueError):
            pass
        finally:
            connection.close()

    @staticmethod
    def keep_all(tls, received):
        """Keeps every byte and answers each request head with a 404, as a web server would."""
        tls.settimeout(3)
        answered = 0
        try:
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    return
                received += chunk
                while received.count(b"\r\n\r\n") > answered:
                    answered += 1
                    tls.sendall(with_connection_header(json_reply("{}", "404 Not Found"), b"keep-alive"))
        except OSError:
            pass

    def note_tokens(self, reply):
        try:
            data = json.loads(reply.split(b"\r\n\r\n", 1)[1].decode("utf-8")).get("data") or {}
        except ValueError:
            return
        for name in ("accessToken", "refreshToken"):
            if isinstance(data, dict) and data.get(name):
                self.issued.add(data[name])

    def stranger_bytes(self):
        """What each connection to the other key received, once its server has finished."""
        for thread in list(self.threads):
            thread.join(timeout=15)
        with self.lock:
            return [bytes(received) for received in self.strangers]

    def close(self):
        self.stop.set()
        self.thread.join()
        self.listener.close()
        shutil.rmtree(self.work, ignore_errors=True)


class HttpsEmulator:
    """tavenor-emulator over HTTPS with a key of its own, on a given port (0: a free one)."""

    def __init__(self, port=0):
        self.work = tempfile.mkdtemp(prefix="tavenor-impostor-")
        port_file = os.path.join(self.work, "port")
        self.process = subprocess.Popen(
            [EMULATOR, "--https", "--port", str(port), "--port-file", port_file, "--delay-ms", "20",
             "--register-delay-ms", "0", "--quiet"], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not self.read_port(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the HTTPS emulator did not start")
            time.sleep(0.01)
        self.port = int(self.read_port(port_file))

    @staticmethod
    def read_port(port_file):
        try:
            with open(port_file) as text:
                return text.read().strip()
        except FileNotFoundError:
            return ""

    def log(self):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        url = f"https://127.0.0.1:{self.port}/emulator/log?since=0"
        with urllib.request.urlopen(url, timeout=30, context=context) as answer:
            return json.loads(answer.read().decode("utf-8"))["requests"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)


def write_times():
    target = os.environ.get("HOSTILE_TIMES")
    if target and TIMES:
        with open(target, "a", encoding="utf-8") as out:
            for build, case, seconds, limit in TIMES:
                out.write(f"{build}\t{case}\t{seconds:.2f}\t{limit}\n")


if __name__ == "__main__":
    try:
        unittest.main(verbosity=2)
    finally:
        write_times()
