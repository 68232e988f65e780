#!/usr/bin/python3
"""A read-only FTP server on 127.0.0.1 for the tests, the benchmark and the demo.

Run it with Debian's own python3 (/usr/bin/python3), which has python3-pyftpdlib.
The first line on stdout is the port it listens on (useful with --port 0).
User and password come from the arguments or from the environment
(CASVENTO_FTP_USER, CASVENTO_FTP_PASSWORD); there is no built-in account.
Passing the password through the environment keeps it out of the process list.
"""

import argparse
import itertools
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True, help="folder served as /")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--user", default=os.environ.get("CASVENTO_FTP_USER"))
    p.add_argument("--password", default=os.environ.get("CASVENTO_FTP_PASSWORD"))
    p.add_argument("--log", help="file that receives one line per command")
    p.add_argument("--refuse-login", action="store_true",
                   help="answer every log-in with 530")
    p.add_argument("--rate", type=int, default=0,
                   help="bytes per second sent on a data connection (0: no limit)")
    p.add_argument("--drop-after", type=int, default=-1,
                   help="close the data connection of a download after this many bytes")
    p.add_argument("--close-control-after", type=int, default=-1, metavar="N",
                   help="close the control connection (and with it the data connection) "
                        "once a download has sent N bytes, as a server that goes away does")
    p.add_argument("--close-on", metavar="VERB",
                   help="close the control connection without a word at the first VERB command "
                        "(\"greeting\": in place of the greeting)")
    p.add_argument("--short-send", type=int, default=-1, metavar="N",
                   help="send only the first N bytes of a file, then report the transfer complete")
    p.add_argument("--no-size", action="store_true",
                   help="answer SIZE as an unknown command, as servers without it do")
    # Servers that are dead or lie, for the client's limits.
    p.add_argument("--never-greet", action="store_true",
                   help="accept connections and never send the greeting")
    p.add_argument("--silent-from", metavar="VERB",
                   help="from the first VERB command on, answer nothing more")
    p.add_argument("--size-offset", type=int, default=0,
                   help="add this to every SIZE answer (negative: a smaller size)")
    p.add_argument("--stall-listing", action="store_true",
                   help="answer NLST with 150 and then send nothing, keeping the data connection open")
    p.add_argument("--endless-listing", action="store_true",
                   help="answer NLST with names that never end")
    p.add_argument("--listing", metavar="FILE",
                   help="answer NLST with the bytes of FILE, whatever the folder holds")
    p.add_argument("--size-reply", metavar="TEXT",
                   help="answer every SIZE with \"213 TEXT\", whatever the file holds")
    p.add_argument("--size-line", metavar="LINE",
                   help="answer every SIZE with exactly LINE (\"213\" alone, \"502 ...\")")
    p.add_argument("--endless-download", action="store_true",
                   help="answer RETR with data that never ends")
    p.add_argument("--refuse-download", action="store_true",
                   help="answer RETR with 550, as for a file that cannot be read")
    p.add_argument("--trickle-greeting", type=float, metavar="SECONDS",
                   help="greet with a continuation line every SECONDS, the last one after twenty")
    p.add_argument("--trickle-data", type=float, metavar="SECONDS",
                   help="send data (a listing, a download) one byte every SECONDS")
    p.add_argument("--idle-close", type=float, metavar="SECONDS",
                   help="after SECONDS without a command, answer 421 and close, as real servers do")
    p.add_argument("--reply-delay", type=float, metavar="SECONDS",
                   help="send the greeting and every reply SECONDS late")
    p.add_argument("--exit-with-parent", action="store_true",
                   help="stop when the process that started the server is gone")
    a = p.parse_args()
    if not a.user or a.password is None:
        p.error("user and password are required (arguments or environment)")
    return a


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Authentication failed.")


class TestDTPHandler(ThrottledDTPHandler):
    """Data channel that may be throttled, trickle or break off a download."""

    drop_after = -1
    close_control_after = -1
    trickle = 0  # seconds between single bytes; 0: no trickle

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._sent_so_far = 0
        self._dropping = False

    def send(self, data):
        if self.trickle:
            return self._send_a_byte(data)
        limited = self.drop_after >= 0 and self.file_obj is not None
        if limited:
            if self._dropping:
                return 0
            room = self.drop_after - self._sent_so_far
            data = data[:max(room, 0)]
        sent = super().send(data) if data else 0
        self._sent_so_far += sent
        if self.close_control_after >= 0 and self.file_obj is not None \
                and self._sent_so_far >= self.close_control_after:
            # The server goes away mid-transfer: its control connection
            # closes, and the data connection with it.
            self.cmd_channel.close()
            return sent
        if limited and self._sent_so_far >= self.drop_after:
            # Break off as a lost connection would: no more data, then a
            # close with the file unfinished (the server answers 426).
            self._dropping = True
            self.del_channel()
            self.ioloop.call_later(0.05, self.handle_close, _errback=self.handle_error)
        return sent

    def _send_a_byte(self, data):
        # One byte, then the channel sleeps (as the throttle does) instead of
        # spinning on a socket that stays writable.
        sent = super(ThrottledDTPHandler, self).send(data[:1])
        self.del_channel()
        self._cancel_throttler()
        self._throttler = self.ioloop.call_later(
            self.trickle, lambda: self.add_channel(events=self.ioloop.WRITE), _errback=self.handle_error)
        return sent


def make_handler(args):
    log_file = open(args.log, "a", buffering=1, encoding="utf-8") if args.log else None

    silent_from = args.silent_from.upper() if args.silent_from else None
    close_on = args.close_on.upper() if args.close_on else None
    listing = None
    if args.listing:
        with open(args.listing, "rb") as f:
            listing = f.read()

    class LoggingHandler(FTPHandler):
        auth_failed_timeout = 0
        silent = False

        def handle(self):
            if args.reply_delay:
                self.ioloop.call_later(args.reply_delay, self._greet, _errback=self.handle_error)
            else:
                self._greet()

        def _greet(self):
            if close_on == "GREETING":
                self.close()
            elif args.never_greet:
                self.on_connect()
            elif args.trickle_greeting:
                self.on_connect()
                self.push("220-Casvento test FTP server, a line at a time.\r\n")
                self._greeting_lines = 0
                self._trickler = self.ioloop.call_every(
                    args.trickle_greeting, self._trickle_greeting, _errback=self.handle_error)
            else:
                super().handle()

        def _trickle_greeting(self):
            self._greeting_lines += 1
            if self._greeting_lines < 20:
                self.push("220-Still getting ready.\r\n")
            else:
                self._trickler.cancel()
                self.respond("220 Ready at last.")

        def close(self):
            if getattr(self, "_trickler", None) is not None:
                self._trickler.cancel()
            super().close()

        def pre_process_command(self, line, cmd, arg):
            if log_file:
                shown = "PASS ******" if cmd == "PASS" else line
                log_file.write(shown.replace("\r", "\\r").replace("\n", "\\n") + "\n")
            if cmd == close_on:
                self.close()
                return None
            if cmd == silent_from:
                self.silent = True
            if self.silent:
                return None
            if args.reply_delay:
                self.ioloop.call_later(args.reply_delay, super().pre_process_command, line, cmd, arg,
                                       _errback=self.handle_error)
                return None
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            if args.size_line is not None:
                self.push(args.size_line + "\r\n")
                return
            if args.size_reply is not None:
                self.respond("213 " + args.size_reply)
                return
            if args.size_offset and self.fs.isfile(self.fs.realpath(path)):
                self.respond("213 %d" % (self.fs.getsize(path) + args.size_offset))
                return
            super().ftp_SIZE(path)

        def ftp_NLST(self, path):
            if args.stall_listing:
                self.respond("150 File status okay. About to open data connection.")
            elif args.endless_listing:
                names = (b"Casvento_Pelmora_0.%d.exe\r\n" % i for i in itertools.count())
                self.push_dtp_data(BufferedIteratorProducer(names), isproducer=True, cmd="NLST")
            elif listing is not None:
                self.push_dtp_data(listing, cmd="NLST")
            else:
                return super().ftp_NLST(path)
            return path

        def ftp_RETR(self, file):
            if args.refuse_download:
                self.respond("550 Not enough privileges.")
                return
            if args.short_send >= 0:
                with self.fs.open(file, "rb") as f:
                    data = f.read(args.short_send)
                self.push_dtp_data(data, cmd="RETR")
                return file
            if args.endless_download:
                block = bytes(range(256)) * 256
                self.push_dtp_data(BufferedIteratorProducer(itertools.repeat(block)), isproducer=True, cmd="RETR")
                return file
            return super().ftp_RETR(file)

    if args.idle_close:
        LoggingHandler.timeout = args.idle_close
    if args.no_size:
        LoggingHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "SIZE"}
    # sendfile bypasses send(): only the plain path can throttle, trickle or break off,
    # so the default data channel (with sendfile) serves when neither is asked.
    if args.rate > 0 or args.drop_after >= 0 or args.close_control_after >= 0 or args.trickle_data:
        TestDTPHandler.write_limit = args.rate
        TestDTPHandler.read_limit = 0
        TestDTPHandler.drop_after = args.drop_after
        TestDTPHandler.close_control_after = args.close_control_after
        TestDTPHandler.trickle = args.trickle_data or 0
        LoggingHandler.dtp_handler = TestDTPHandler
    return LoggingHandler


def main():
    args = parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = RefusingAuthorizer() if args.refuse_login else DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elr")
    handler = make_handler(args)
    handler.authorizer = authorizer
    handler.banner = "Casvento test FTP server ready."
    server = FTPServer(("127.0.0.1", args.port), handler)
    if args.exit_with_parent:
        # A test that crashes leaves no server behind.
        # (A thread: the IO loop runs no scheduled call before its first event.)
        parent = os.getppid()

        def watch():
            while os.getppid() == parent:
                time.sleep(0.5)
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    print(server.address[1], flush=True)
    try:
        # pyftpdlib's epoll loop turns a zero wait into "forever", and its idle
        # timer, restarted by every command, comes due with a zero wait: the
        # 421 would only go out with the next event. A bounded wait fires it.
        tick = 0.05 if args.idle_close or args.reply_delay else None
        server.serve_forever(timeout=tick, handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
