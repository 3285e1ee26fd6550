"""Update service of the test server: HTTPS on 127.0.0.1, beside the websocket.

A mix-in for a LoopbackServer subclass (put it before LoopbackServer among the
bases). Serves the program files of one folder:
  GET  /<list path>?<query>                 {"files": {path: md5}, "update_folder": F}
  GET  /<files path>/<F>/<path>             the file's bytes (404 when missing)
  POST /installed?platform=P&guid=G         the install report, answered with
                                            the configured status (default 200)

Commands on stdin:
  {"cmd": "update_service", "cert": FILE, "key": FILE, "root": DIR,
   ["folder": "v2"], ["list_path": "distributable-hashes"],
   ["files_path": "distributable"]}
      starts the service (once) over the files under DIR; reports
      {"event": "update_listening", "port": N}
  {"cmd": "update_list", ["digests": {path: md5}], ["extra": {path: md5}],
   ["folder": F]}
      what the file list says: "digests" replaces a computed digest, "extra"
      adds entries that need not exist (such as "../evil")
  {"cmd": "update_installed_status", "status": N}
Records on stdout:
  {"event": "update_request", "method": "GET", "path": "/...", "query": {k: v}}
"""
import asyncio
import hashlib
import http.server
import json
import os
import ssl
import threading
import urllib.parse

from loopback_server import report


class _Handler(http.server.BaseHTTPRequestHandler):
    service = None   # the UpdateService serving

    def log_message(self, *args):
        pass

    def _record(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = urllib.parse.unquote(url.path)
        self.service.update_report(event="update_request", method=self.command, path=path, query=query)
        return path, query

    def _send(self, status, body=b"", content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _ = self._record()
        config = self.service.update_config
        if path == "/" + config["list_path"]:
            self._send(200, self.service.update_file_list(), "application/json")
            return
        prefix = "/%s/%s/" % (config["files_path"], config["folder"])
        root = os.path.realpath(config["root"])
        target = os.path.realpath(os.path.join(root, path[len(prefix):])) if path.startswith(prefix) else ""
        if target.startswith(root + os.sep) and os.path.isfile(target):
            with open(target, "rb") as f:
                self._send(200, f.read())
        else:
            self._send(404, b"not found", "text/plain")

    def do_POST(self):
        path, _ = self._record()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if path == "/installed":
            self._send(self.service.update_config["installed_status"], b"", "text/plain")
        else:
            self._send(404, b"not found", "text/plain")


class UpdateService:
    update_config = None

    def update_report(self, **record):
        self.update_loop.call_soon_threadsafe(lambda: report(**record))

    def update_file_list(self):
        config = self.update_config
        files = {}
        root = config["root"]
        for folder, _, names in os.walk(root):
            for name in names:
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, "rb") as f:
                    files[rel] = hashlib.md5(f.read()).hexdigest()
        files.update(config["digests"])
        files.update(config["extra"])
        return json.dumps({"files": files, "update_folder": config["folder"]}, indent=4).encode()

    def start_update_service(self, command):
        if self.update_config is not None:
            raise ValueError("the update service runs already")
        self.update_loop = asyncio.get_running_loop()
        self.update_config = {
            "root": command["root"], "folder": command.get("folder", "v2"),
            "list_path": command.get("list_path", "distributable-hashes"),
            "files_path": command.get("files_path", "distributable"),
            "digests": {}, "extra": {}, "installed_status": 200,
        }
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(command["cert"], command["key"])
        handler = type("UpdateHandler", (_Handler,), {"service": self})
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        httpd.daemon_threads = True
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        report(event="update_listening", port=httpd.server_address[1])

    async def run_command(self, command):
        name = command.get("cmd")
        if name == "update_service":
            self.start_update_service(command)
        elif name == "update_list":
            self.update_config["digests"] = dict(command.get("digests", {}))
            self.update_config["extra"] = dict(command.get("extra", {}))
            if "folder" in command:
                self.update_config["folder"] = command["folder"]
        elif name == "update_installed_status":
            self.update_config["installed_status"] = int(command["status"])
        else:
            await super().run_command(command)
