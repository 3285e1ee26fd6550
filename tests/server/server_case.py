"""What the server's own tests share: a server of either mode whose state
lives in a folder of the test's own."""
import os
import tempfile
import unittest

from varno_server import VarnoServer


class ServerCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.folder.name, "server-state.json")

    def tearDown(self):
        self.folder.cleanup()

    def server(self, strict=False):
        server = VarnoServer(self.state, files_dir=os.path.join(self.folder.name, "files"))
        server.strict = strict
        return server
