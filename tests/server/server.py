#!/usr/bin/env python3
"""The download server of the tests and the demo, on 127.0.0.1 only.

    server.py serve --port P --root DIR            serve in the foreground
    server.py start --port P --root DIR --pidfile F  serve in the background
    server.py stop --pidfile F

Serves the files under DIR, where the setup finds its packages below
/esd/en/tessal/installfiles, its licence archive at /esd/en/tessal/eula.zip
and the version file at /esd/en/tessal/update.txt. DIR/faults.json, read on
every request, switches faults per path:
    {"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe": {"mode": "404"}}
modes: "404", "500", "reset" (the connection drops halfway through the
body), "stall" (half the body, then nothing for "seconds"; with "resume"
the rest follows),
"throttle" with "rate" in bytes per second, "trickle" ("bytes" every
"interval" seconds, for ever; "length" announces another Content-Length), "cut" (the "fraction" of the body, then a
clean close, as a proxy that gives up would), "file" with "path", another
file under DIR served in its place (at "rate" bytes per second if given), and "redirect" with "location", sent
as a 302, and "busy": "status" (503 unless given) with "retry_after"
seconds. A "Range: bytes=N-" request gets the rest of the file (206),
unless faults.json has "ranges": false or the request's If-Range is not
the file's ETag ("etag" in the fault changes it); a range past the end gets
416. Top-level "range_etag" and "range_total" make every 206 name another
ETag or whole size than the file's. /mirror/<path> serves the file at <path>, with the faults of its own
path. Every request's path is appended to DIR/requests.log, and every
body sent to DIR/served.log as "path bytes". A fault with "times": N applies to the next N requests of its
path only; a list of faults gives each request the next one.

With --proxy-port a forward proxy listens there too (see ProxyHandler).

With --tls-port and --certs CERTS (made by make-certs.sh) the same files
are served over HTTPS too, with the certificate CERTS/<name>.pem, where
<name> is faults.json's "certificate" entry ("good" when there is none):
good, expired, other (another host name) or self (self-signed).
"""
import argparse
import base64
import http.client
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse

faults_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def fault(self, path):
        name = os.path.join(self.root, "faults.json")
        with faults_lock:
            try:
                with open(name, encoding="utf-8") as f:
                    text = f.read()
                faults = json.loads(text)
            except (OSError, ValueError):
                return None
            fault = faults.get(path)
            if isinstance(fault, list):
                # A list: one fault for each request, in turn.
                fault = fault.pop(0) if fault else None
                if not faults[path]:
                    del faults[path]
                self.rewrite_faults(name, text, faults)
            elif fault and "times" in fault:
                fault["times"] -= 1
                if fault["times"] <= 0:
                    del faults[path]
                self.rewrite_faults(name, text, faults)
            if faults.get("ranges") is False:
                fault = dict(fault or {}, ignore_ranges=True)
            for key in ("range_etag", "range_total"):
                if key in faults:
                    fault = dict(fault or {}, **{key: faults[key]})
            return fault

    @staticmethod
    def rewrite_faults(name, text, faults):
        """Writes the faults left, unless a test has put new ones in place
        since they were read: those win. Moved into place whole."""
        try:
            with open(name, encoding="utf-8") as f:
                if f.read() != text:
                    return
        except OSError:
            return
        with open(name + ".server", "w", encoding="utf-8") as f:
            json.dump(faults, f)
        os.replace(name + ".server", name)

    def note_served(self, path, size):
        with faults_lock:
            with open(os.path.join(self.root, "served.log"), "a", encoding="utf-8") as f:
                f.write("%s %d\n" % (path, size))

    def send_head_of(self, body, fault):
        """Sends the status and headers for the body, or the range of it
        that the request asks for; returns what is to follow, or None."""
        etag = '"%s"' % fault.get("etag", "v1-%d" % len(body))
        wanted = self.headers.get("Range", "")
        validator = self.headers.get("If-Range")
        start = None
        if wanted.startswith("bytes=") and not fault.get("ignore_ranges") and validator in (None, etag):
            first = wanted[len("bytes="):].split("-")[0]
            start = int(first) if first.isdigit() else None
        if start is not None and start >= len(body):
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(body))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        self.send_response(206 if start is not None else 200)
        if start is not None:
            # A server that lies about the file behind a range.
            total = int(fault.get("range_total", len(body)))
            etag = '"%s"' % fault["range_etag"] if "range_etag" in fault else etag
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, total - 1, total))
            body = body[start:]
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(fault.get("length", len(body))))
        self.send_header("ETag", etag)
        self.send_header("Cache-Control", "no-cache, no-store")
        self.end_headers()
        return body

    def do_GET(self):
        # The setup may send a backslash from the manifest as-is or escaped.
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).replace("\\", "/")
        with faults_lock:
            with open(os.path.join(self.root, "requests.log"), "a", encoding="utf-8") as f:
                f.write(path + "\n")
        fault = self.fault(path) or {}
        mode = fault.get("mode")
        if mode in ("404", "500"):
            self.send_error(int(mode))
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", fault.get("location", "/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "file":
            path = "/" + fault.get("path", "")
        # A mirror of the tree: the same files, faults of their own.
        if path.startswith("/mirror/"):
            path = path[len("/mirror"):]
        local = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not local.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(local):
            self.send_error(404)
            return
        with open(local, "rb") as f:
            body = f.read()
        if mode == "busy":
            self.send_response(int(fault.get("status", 503)))
            if "retry_after" in fault:
                self.send_header("Retry-After", str(fault["retry_after"]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = self.send_head_of(body, fault)
        if body is None:
            return
        served = {"reset": len(body) // 2, "stall": len(body) // 2,
                  "cut": int(len(body) * float(fault.get("fraction", 0.6)))}
        self.note_served(path, served.get(mode, len(body)))
        if mode == "reset":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.connection.close()
            return
        if mode == "cut":
            self.wfile.write(body[: served["cut"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.connection.close()
            return
        if mode == "trickle":
            step = int(fault.get("bytes", 16))
            for start in range(0, len(body), step):
                try:
                    self.wfile.write(body[start : start + step])
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return
                time.sleep(float(fault.get("interval", 0.5)))
            return
        if mode == "stall":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(float(fault.get("seconds", 120)))
            if fault.get("resume"):
                self.wfile.write(body[len(body) // 2 :])
            return
        rate = int(fault.get("rate", 0)) if mode in ("throttle", "file") else 0
        chunk = max(1, rate // 10) if rate else 1 << 16
        for start in range(0, len(body), chunk):
            try:
                self.wfile.write(body[start : start + chunk])
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                return
            if rate:
                time.sleep(0.1)


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    """A forward proxy for the setup's requests: plain GETs by absolute
    address and CONNECT tunnels. Every request is appended to
    DIR/proxy.log; faults.json's "proxy_auth": "user:password" asks for
    those Basic credentials (407) first."""
    root = "."
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def refused(self):
        try:
            with open(os.path.join(self.root, "faults.json"), encoding="utf-8") as f:
                wanted = json.load(f).get("proxy_auth")
        except (OSError, ValueError, AttributeError):
            wanted = None
        with faults_lock:
            with open(os.path.join(self.root, "proxy.log"), "a", encoding="utf-8") as f:
                f.write("%s %s\n" % (self.command, self.path))
        if not wanted or self.headers.get("Proxy-Authorization") == "Basic " + base64.b64encode(
                wanted.encode()).decode():
            return False
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="tessal"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return True

    def do_GET(self):
        if self.refused():
            return
        target = urllib.parse.urlsplit(self.path)
        upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        upstream.request("GET", target.path + ("?" + target.query if target.query else ""), headers=headers)
        answer = upstream.getresponse()
        body = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "transfer-encoding", "content-length", "server", "date"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        if self.refused():
            return
        host, _, port = self.path.rpartition(":")
        upstream = socket.create_connection((host, int(port)), timeout=30)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True

        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        other = threading.Thread(target=pump, args=(upstream, self.connection), daemon=True)
        other.start()
        pump(self.connection, upstream)
        other.join()


def read_certificate_name(root):
    try:
        with open(os.path.join(root, "faults.json"), encoding="utf-8") as f:
            return json.load(f).get("certificate", "good")
    except (OSError, ValueError, AttributeError):
        return "good"


def tls_contexts(certs):
    contexts = {}
    for name in ("good", "expired", "other", "self"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
        contexts[name] = context
    return contexts


def serve_tls(port, root, certs):
    """Every handshake takes the certificate that faults.json names."""
    contexts = tls_contexts(certs)

    def choose(connection, server_name, context):
        connection.context = contexts.get(read_certificate_name(root), contexts["good"])

    listener = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    listener.load_cert_chain(os.path.join(certs, "good.pem"), os.path.join(certs, "good.key"))
    listener.sni_callback = choose
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    # The handshake runs in the request's own thread, so that one client
    # that never finishes it cannot block the others.
    server.socket = listener.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def serve(port, root, tls_port=None, certs=None, proxy_port=None):
    Handler.root = os.path.abspath(root)
    if tls_port:
        serve_tls(tls_port, Handler.root, certs)
    if proxy_port:
        ProxyHandler.root = Handler.root
        proxy = http.server.ThreadingHTTPServer(("127.0.0.1", proxy_port), ProxyHandler)
        proxy.daemon_threads = True
        threading.Thread(target=proxy.serve_forever, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["serve", "start", "stop"])
    parser.add_argument("--port", type=int, default=48080)
    parser.add_argument("--root", default=".")
    parser.add_argument("--pidfile")
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--certs")
    parser.add_argument("--proxy-port", type=int)
    args = parser.parse_args()
    if args.command == "serve":
        serve(args.port, args.root, args.tls_port, args.certs, args.proxy_port)
    elif args.command == "start":
        pid = os.fork()
        if pid == 0:
            os.setsid()
            # Away from the caller's output, so that nobody waits for it.
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            serve(args.port, args.root, args.tls_port, args.certs, args.proxy_port)
            os._exit(0)
        with open(args.pidfile, "w") as f:
            f.write(str(pid))
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", args.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("the test server did not start")
    else:
        try:
            with open(args.pidfile) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


if __name__ == "__main__":
    main()
