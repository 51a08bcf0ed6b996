#!/usr/bin/python3
"""Real mail servers on loopback for tests, benchmarks and trying things by hand.

    /usr/bin/python3 tools/maillab/maillab.py LAB_FOLDER [--variant VARIANT]
                                               [--cert PEM --key PEM --ca PEM]

Writes a Dovecot configuration and passwd-file into LAB_FOLDER, starts Dovecot
in the foreground (as nobody when run as root, else as the caller) and the
SMTP servers (aiosmtpd), prints one JSON line once everything listens, and
stops everything when its standard input closes (or on SIGTERM/SIGINT).

Variants: special-use (folders announced by attribute), names (well-known
folder names, no attributes), nomove (no MOVE, no UIDPLUS), gmail (the Gmail
extension announced, Gmail's folder names).

Run it with Debian's interpreter: aiosmtpd comes from Debian's package.
"""

import argparse
import asyncio
import grp
import json
import logging
import os
import pwd
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

from aiosmtpd.smtp import MISSING, SMTP, AuthResult

NOBODY_UID = 65534
NOBODY_GID = 65534
LAB_DOMAIN = "mail-lab.net"
USER = "owner@" + LAB_DOMAIN
# The SMTP servers answer this user's sign-in with a temporary failure (454).
BUSY_USER = "busy@" + LAB_DOMAIN
HOSTS = ["127.0.0.1", "::1"]
START_TIMEOUT = 20.0
STOP_TIMEOUT = 15.0

# Mailboxes of each variant: (name, special-use attribute or "").
SPECIAL_USE = [("Sent", "\\Sent"), ("Drafts", "\\Drafts"), ("Deleted", "\\Trash"),
               ("Junk", "\\Junk"), ("Archive", "\\Archive"),
               # Found by name only if the attributes were ignored.
               ("Trash", "")]
VARIANTS = {
    "special-use": {"capability": "", "mailboxes": SPECIAL_USE},
    "names": {"capability": "",
              "mailboxes": [("Sent Items", ""), ("Drafts", ""), ("INBOX.Trash", ""), ("Junk E-mail", "")]},
    "nomove": {"capability": "IMAP4rev1 LITERAL+ SPECIAL-USE", "mailboxes": SPECIAL_USE},
    "nosent": {"capability": "", "mailboxes": [(n, u) for n, u in SPECIAL_USE if u != "\\Sent"]},
    "gmail": {"capability": "+X-GM-EXT-1",
              "mailboxes": [("[Gmail]/Sent Mail", "\\Sent"), ("[Gmail]/Drafts", "\\Drafts"),
                            ("[Gmail]/Trash", "\\Trash"), ("[Gmail]/Spam", "\\Junk"),
                            ("[Gmail]/All Mail", "\\All"), ("[Gmail]/Starred", "\\Flagged")]},
}


def fail(message):
    print(f"maillab: {message}", file=sys.stderr, flush=True)
    sys.exit(1)


# ---------------------------------------------------------------- lab user

def run_as_nobody():
    """Root runs Dovecot as nobody, where nobody exists in this user namespace."""
    if os.geteuid() != 0:
        return False
    try:
        with open("/proc/self/uid_map") as f:
            for line in f:
                inside, _, count = (int(x) for x in line.split())
                if inside <= NOBODY_UID < inside + count:
                    return True
    except OSError:
        return False
    return False


def check_reachable(path, uid):
    """Every folder above the lab must let the lab user through."""
    for parent in Path(path).resolve().parents:
        st = parent.stat()
        if not (st.st_mode & 0o001 or (st.st_uid == uid and st.st_mode & 0o100)):
            fail(f"{parent} does not let the lab user (uid {uid}) through; "
                 "put the lab folder somewhere world-traversable such as /tmp")


def hand_over(path, uid, gid):
    for root, dirs, files in os.walk(path):
        os.chown(root, uid, gid)
        for name in files:
            os.chown(os.path.join(root, name), uid, gid)


# ------------------------------------------------------------------ ports

def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def free_ports(count, hosts):
    """Ports free on every host, distinct from each other."""
    held, ports = [], []
    while len(ports) < count:
        first = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        first.bind((hosts[0], 0))
        port = first.getsockname()[1]
        group = [first]
        try:
            for host in hosts[1:]:
                s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                group.append(s)
                s.bind((host, port))
        except OSError:
            for s in group:
                s.close()
            continue
        held += group
        ports.append(port)
    for s in held:
        s.close()
    return ports


# ----------------------------------------------------------- certificates

def openssl(*args, cwd):
    r = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"openssl {args[0]} failed: {r.stderr.strip()}")


def make_certificates(tls):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
            "-subj", "/CN=Brindlemoor Mail Lab CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=tls)
    openssl("req", *ec, "-keyout", "key.pem", "-out", "leaf.csr", "-subj", "/CN=localhost", cwd=tls)
    (tls / "leaf.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                                  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", str(int.from_bytes(secrets.token_bytes(8), "big")),
            "-out", "cert.pem", "-days", "30", "-extfile", "leaf.ext", cwd=tls)
    for name in ("ca.key", "leaf.csr", "leaf.ext"):
        (tls / name).unlink()


def certificates(lab, args):
    tls = lab / "tls"
    tls.mkdir(exist_ok=True)
    given = [args.cert, args.key, args.ca]
    if any(given) and not all(given):
        fail("--cert, --key and --ca go together")
    if all(given):
        for src, name in zip(given, ("cert.pem", "key.pem", "ca.pem")):
            shutil.copyfile(src, tls / name)
    else:
        make_certificates(tls)
    os.chmod(tls / "key.pem", 0o600)
    return tls


# ---------------------------------------------------------------- Dovecot

def mailbox_block(name, special_use):
    lines = [f'  mailbox "{name}" {{', "    auto = subscribe"]
    if special_use:
        lines.append(f"    special_use = {special_use}")
    lines.append("  }")
    return "\n".join(lines)


def dovecot_config(lab, tls, variant, ports, hosts, uid, gid, user, group):
    v = VARIANTS[variant]
    capability = f"imap_capability = {v['capability']}\n" if v["capability"] else ""
    mailboxes = "\n".join(mailbox_block(n, s) for n, s in v["mailboxes"])
    return f"""# Written by maillab.py for one lab run; nothing here outlives it.
protocols = imap submission
listen = {", ".join(hosts)}
base_dir = {lab}/run
state_dir = {lab}/state
log_path = {lab}/dovecot.log
info_log_path = {lab}/dovecot.log
debug_log_path = {lab}/dovecot.log
log_timestamp = "%Y-%m-%d %H:%M:%S "
# One line per finished command: the command count of the figures.
log_debug = event=imap_command_finished
# Tests sign in wrongly on purpose: no fixed delay after a failed sign-in.
# (Dovecot's growing penalty for repeated failures from one address stays:
# the tests that fail on purpose allow for it.)
auth_failure_delay = 0
imap_logout_format = in=%i out=%o deleted=%{{deleted}} expunged=%{{expunged}} trashed=%{{trashed}} \
hdr_count=%{{fetch_hdr_count}} hdr_bytes=%{{fetch_hdr_bytes}} body_count=%{{fetch_body_count}} \
body_bytes=%{{fetch_body_bytes}}
{capability}
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
first_valid_uid = {uid}
first_valid_gid = {gid}

ssl = yes
ssl_cert = <{tls}/cert.pem
ssl_key = <{tls}/key.pem
ssl_min_protocol = TLSv1.2

auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {lab}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={lab}/home/%u
}}

mail_location = maildir:~/Maildir:LAYOUT=fs
# Test mail is disposable; fsync would only slow the figures down.
mail_fsync = never

namespace inbox {{
  inbox = yes
  separator = /
{mailboxes}
}}

service imap-login {{
  chroot =
  inet_listener imap {{
    port = {ports["imap"]}
  }}
  inet_listener imaps {{
    port = {ports["imaps"]}
    ssl = yes
  }}
}}
# Submission over TLS, relaying every accepted message to the plain SMTP
# sink: a second real server with its own extensions.
hostname = localhost
submission_relay_host = 127.0.0.1
submission_relay_port = {ports["smtp_plain"]}
submission_relay_trusted = yes
service submission-login {{
  chroot =
  inet_listener submission {{
    port = 0
  }}
  inet_listener submissions {{
    port = {ports["submissions"]}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service auth {{
  user = {user}
}}
service auth-worker {{
  user = {user}
}}
"""


def start_dovecot(conf, as_nobody):
    cmd = ["dovecot", "-F", "-c", str(conf)]
    if as_nobody:
        cmd = ["setpriv", f"--reuid={NOBODY_UID}", f"--regid={NOBODY_GID}", "--clear-groups", *cmd]
    return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def stop_dovecot(proc):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(STOP_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_listening(proc, hosts, ports, log):
    deadline = time.monotonic() + START_TIMEOUT
    pending = [(h, p) for h in hosts for p in ports]
    while pending:
        if proc.poll() is not None:
            err = proc.stderr.read().decode(errors="replace") if proc.stderr else ""
            tail = log.read_text(errors="replace")[-2000:] if log.exists() else ""
            fail(f"dovecot exited ({proc.returncode}): {err.strip()}\n{tail}")
        if time.monotonic() > deadline:
            stop_dovecot(proc)
            fail(f"dovecot did not listen on {pending[0]} within {START_TIMEOUT:.0f} s")
        host, port = pending[0]
        try:
            socket.create_connection((host, port), timeout=1).close()
            pending.pop(0)
        except OSError:
            time.sleep(0.02)


# ------------------------------------------------------------------- SMTP

# Recipients whose local part scripts a refusal, so tests can fail a send
# at a chosen step: at RCPT (temporary) or at the end of the data.
TEMPFAIL_PREFIX = "tempfail@"
DATAERR_PREFIX = "dataerr@"


class Sink:
    """Keeps every accepted message as a file (its envelope beside it, as
    JSON) and never relays anything."""

    def __init__(self, name, folder, log):
        self.name, self.folder, self.log = name, folder, log
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith(TEMPFAIL_PREFIX):
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.lower().startswith(DATAERR_PREFIX) for r in envelope.rcpt_tos):
            return "554 5.6.0 Message refused"
        self.count += 1
        path = self.folder / f"{self.count:04d}.eml"
        path.write_bytes(envelope.original_content or b"")
        path.with_suffix(".json").write_text(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos}))
        self.log(f"{self.name} message {path.name} from={envelope.mail_from} "
                 f"to={','.join(envelope.rcpt_tos)} bytes={len(envelope.original_content or b'')}")
        return "250 2.0.0 Message accepted"


class RelayTarget(SMTP):
    """Takes the AUTH= parameter of MAIL FROM (RFC 4954) that Dovecot's
    submission service adds when it relays, which aiosmtpd does not know."""

    def _getparams(self, params):
        result = super()._getparams(params)
        if result is not None:
            result.pop("AUTH", None)
        return result


class CramOnly(SMTP):
    """Offers CRAM-MD5, which the client does not speak; any answer fails."""

    async def auth_CRAM__MD5(self, server, args):
        response = await self.challenge_auth(f"<{secrets.token_hex(8)}@{LAB_DOMAIN}>")
        if response is MISSING:
            return AuthResult(success=False)
        return AuthResult(success=False, handled=False)


def authenticator(password, log):
    def check(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode(errors="replace")
        if login == BUSY_USER:
            log(f"auth {mechanism} {login} busy")
            return AuthResult(success=False, handled=False,
                              message="454 4.7.0 Temporary authentication failure")
        ok = login == USER and secrets.compare_digest(auth_data.password, password.encode())
        log(f"auth {mechanism} {login} {'ok' if ok else 'refused'}")
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return check


def server_tls_context(tls):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(tls / "cert.pem", tls / "key.pem")
    return ctx


def smtp_servers(tls, lab, password, log):
    """(name, factory, implicit TLS context or None) for each SMTP server."""
    ctx = server_tls_context(tls)
    auth = authenticator(password, log)

    def factory(name, cls=SMTP, **kw):
        folder = lab / "smtp" / name
        folder.mkdir(parents=True, exist_ok=True)
        sink = Sink(name, folder, log)
        return lambda: cls(sink, hostname="localhost", authenticator=auth, **kw)

    # On implicit TLS aiosmtpd counts only STARTTLS as encryption, so AUTH
    # would never be offered there without auth_require_tls=False.
    return [
        ("smtp_tls", factory("tls", auth_require_tls=False), ctx),
        ("smtp_starttls", factory("starttls", tls_context=ctx, require_starttls=True), None),
        ("smtp_plain", factory("plain", RelayTarget, auth_require_tls=False), None),
        ("smtp_login", factory("login", auth_require_tls=False, auth_exclude_mechanism=["PLAIN"]), ctx),
        ("smtp_cram", factory("cram", CramOnly, auth_require_tls=False,
                              auth_exclude_mechanism=["PLAIN", "LOGIN"]), ctx),
        # Refuses a message over 20,000 bytes (552), over TLS.
        ("smtp_small", factory("small", auth_require_tls=False, data_size_limit=20000), ctx),
    ]


# ------------------------------------------------------------------- main

def parse_args():
    p = argparse.ArgumentParser(description="Dovecot and SMTP servers on loopback for tests.")
    p.add_argument("lab", help="folder for the configuration, mail, logs and sockets")
    p.add_argument("--variant", choices=sorted(VARIANTS), default="special-use")
    p.add_argument("--cert", help="server certificate (PEM) for localhost, 127.0.0.1 and ::1")
    p.add_argument("--key", help="its private key (PEM)")
    p.add_argument("--ca", help="the authority that signed it (PEM), reported to clients")
    return p.parse_args()


def prepare_lab(args, password):
    lab = Path(args.lab).resolve()
    lab.mkdir(parents=True, exist_ok=True)
    for sub in ("run", "state", "home", "smtp"):
        (lab / sub).mkdir(exist_ok=True)
    # A lab folder used before may hold the pid of a master that is gone.
    (lab / "run" / "master.pid").unlink(missing_ok=True)
    tls = certificates(lab, args)
    (lab / "passwd").write_text(f"{USER}:{{PLAIN}}{password}::::::\n")
    os.chmod(lab / "passwd", 0o600)
    return lab, tls


def watch_stdin(loop, stop):
    def read():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        loop.call_soon_threadsafe(stop.set)
    threading.Thread(target=read, daemon=True).start()


async def serve(args):
    password = secrets.token_urlsafe(18)
    as_nobody = run_as_nobody()
    uid, gid = (NOBODY_UID, NOBODY_GID) if as_nobody else (os.getuid(), os.getgid())
    user, group = pwd.getpwuid(uid).pw_name, grp.getgrgid(gid).gr_name

    lab, tls = prepare_lab(args, password)
    smtp_log_path = lab / "smtp.log"
    smtp_log = open(smtp_log_path, "a", buffering=1)

    def log(line):
        smtp_log.write(f"{time.strftime('%Y-%m-%d %H:%M:%S')} {line}\n")

    hosts = HOSTS if ipv6_loopback() else HOSTS[:1]
    names = ["imap", "imaps", "smtp_tls", "smtp_starttls", "smtp_plain", "smtp_login", "smtp_cram", "smtp_small", "submissions"]
    ports = dict(zip(names, free_ports(len(names), hosts)))

    conf = lab / "dovecot.conf"
    conf.write_text(dovecot_config(lab, tls, args.variant, ports, hosts, uid, gid, user, group))
    if as_nobody:
        check_reachable(lab, uid)
        hand_over(lab, uid, gid)

    loop = asyncio.get_running_loop()
    servers = []
    for name, factory, ctx in smtp_servers(tls, lab, password, log):
        servers.append(await loop.create_server(factory, host=hosts, port=ports[name], ssl=ctx))

    dovecot = start_dovecot(conf, as_nobody)
    dovecot_log = lab / "dovecot.log"
    try:
        await loop.run_in_executor(None, wait_listening, dovecot, hosts, [ports["imap"], ports["imaps"], ports["submissions"]],
                                   dovecot_log)
        stop = asyncio.Event()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        watch_stdin(loop, stop)
        print(json.dumps({
            "variant": args.variant,
            "hosts": hosts,
            **ports,
            "user": USER,
            "password": password,
            "busy_user": BUSY_USER,
            "ca": str(tls / "ca.pem"),
            "dovecot_log": str(dovecot_log),
            "smtp_log": str(smtp_log_path),
            "smtp_messages": str(lab / "smtp"),
            "doveadm_config": str(conf),
            "maildir": str(lab / "home" / USER / "Maildir"),
            "mailboxes": [{"name": n, "special_use": s} for n, s in VARIANTS[args.variant]["mailboxes"]],
        }), flush=True)
        await stop.wait()
    finally:
        for s in servers:
            s.close()
        await loop.run_in_executor(None, stop_dovecot, dovecot)
        smtp_log.close()


def main():
    # aiosmtpd 1.4 logs a warning about its own use of a deprecated field on
    # every sign-in; it would only bury the lab's real messages.
    logging.getLogger("mail.log").addFilter(
        lambda record: "login_data is deprecated" not in record.getMessage())
    args = parse_args()
    if not shutil.which("dovecot") or not shutil.which("doveadm"):
        fail("dovecot is not installed (Debian package dovecot-imapd)")
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
