#!/usr/bin/env python3
"""Many PBXes from one play: the bulk_users module driven by ansible-core
over SSH against three test PBXes, each an sshd on its own loopback port in
a private mount namespace with its own /etc/asterisk, /www and /tmp.

The README's inventory, upload and playbook (its "Many PBXes" part) run as
written, beside an inventory that points their hosts at the test's ports.

    many_pbxes_test.py TOOL SOURCE-DIR

Exits 77 (skipped) where it cannot run, saying why; under CI it fails then.
"""

import ast
import difflib
import json
import importlib.util
import os
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
HOSTS = ["pbx-north.example.net", "pbx-south.example.net", "pbx-east.example.net"]
SAMPLE_SETTINGS = "demo/users_general.ini"
CONFIG = "etc/users_extension.conf"
STAFF_SECRETS = ("Fox-2100-secret", "Lind-2101-secret")
NEW_SECRET = "Lind-2101-renewed"
RANGE_PASSWORD = "Range-2200-given"
START_TIMEOUT = 20  # seconds for an sshd to listen
START_TRIES = 3
PLAY_TIMEOUT = 240  # seconds for one ansible-playbook run
WORK_PARENT = "/var/tmp"


def cannot_run(reason):
    if os.environ.get("CI") == "true":
        print("CI must run this test, but " + reason)
        sys.exit(1)
    print("skipped: " + reason)
    sys.exit(SKIPPED)


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def readme_files(source):
    """The files the README's "Many PBXes" part shows: a line naming the
    file in backquotes and a colon, then its fenced block."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    part = text.split("\n## Many PBXes\n", 1)[1].split("\n## ", 1)[0]
    files = dict(re.findall(r"^`([\w.-]+)`:\n```\w*\n(.*?)^```$", part, re.S | re.M))
    for name in ("inventory.ini", "staff.csv", "pbx.yml"):
        expect(name in files, "the README's Many PBXes part shows no " + name)
    return files


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Pbx:
    """One test PBX: its directories and its sshd."""

    def __init__(self, work, name, tool, source, client_key):
        self.name = name
        self.box = os.path.join(work, name)
        for sub in ("etc", "www", "tmp", "run", "var", "root"):
            os.makedirs(os.path.join(self.box, sub))
        os.chmod(os.path.join(self.box, "tmp"), 0o1777)
        shutil.copy(os.path.join(source, SAMPLE_SETTINGS), os.path.join(self.box, "etc"))
        shutil.copy(tool, os.path.join(self.box, "bulk_users"))
        # Asterisk's console, as a stand-in: it records what it is asked
        # and answers as Asterisk 20 with chan_sip does.
        with open(os.path.join(self.box, "asterisk"), "w") as console:
            console.write("#!/bin/sh\necho \"$*\" >> /var/lib/asterisk-calls\n"
                          "[ \"$2\" = \"module show like chan_sip.so\" ] && "
                          "echo 'chan_sip.so  Session Initiation Protocol (SIP)  0  Running'\n"
                          "exit 0\n")
        os.chmod(os.path.join(self.box, "asterisk"), 0o755)
        self.write(CONFIG, "")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        os.path.join(self.box, "host_key")], check=True)
        shutil.copy(client_key + ".pub", os.path.join(self.box, "authorized_keys"))
        self.source = source
        # A port another process takes between the look and sshd's bind
        # only costs another try.
        for _ in range(START_TRIES):
            self.start_sshd(free_port())
            if self.listening():
                # What it logs from now on is read and dropped, so that a
                # full pipe never holds it up.
                threading.Thread(target=self.drain_log, daemon=True).start()
                return
            self.stop()
        raise Failure("%s's sshd did not listen: %s" % (self.name, self.said))

    def start_sshd(self, port):
        self.port = port
        with open(os.path.join(self.box, "sshd_config"), "w") as config:
            config.write("\n".join([
                "ListenAddress 127.0.0.1:%d" % self.port,
                "HostKey %s/host_key" % self.box,
                "AuthorizedKeysFile %s/authorized_keys" % self.box,
                "PidFile %s/sshd.pid" % self.box,
                "PermitRootLogin prohibit-password",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "UsePAM no",
                "StrictModes no",
                "Subsystem sftp internal-sftp",
                ""]))
        self.sshd = subprocess.Popen(
            ["unshare", "--mount", "--", "bash",
             os.path.join(self.source, "tests/ansible/pbx_host.sh"), self.box, self.source],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        self.log_fd = self.sshd.stderr.fileno()

    def drain_log(self):
        while os.read(self.log_fd, 4096):
            pass

    def listening(self):
        """Waits for sshd's sign that it listens; false where it ended or
        the time ran out."""
        sign = ("Server listening on 127.0.0.1 port %d" % self.port).encode()
        seen = b""
        deadline = time.monotonic() + START_TIMEOUT
        while sign not in seen:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.sshd.stderr], [], [], left)
            if not ready:
                break
            chunk = os.read(self.sshd.stderr.fileno(), 4096)
            if not chunk:
                break  # it ended
            seen += chunk
        self.said = seen.decode(errors="replace")
        return sign in seen

    def path(self, name):
        return os.path.join(self.box, name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def make_configuration_read_only(self):
        """Inside the PBX's namespace alone: /etc/asterisk read-only."""
        subprocess.run(["nsenter", "-t", str(self.sshd.pid), "-m", "-r", "--", "mount", "-o",
                        "remount,bind,ro", "/etc/asterisk"], check=True)

    def stop(self):
        if self.sshd.poll() is None:
            os.killpg(self.sshd.pid, signal.SIGTERM)
        self.sshd.wait(timeout=20)


class Controller:
    def __init__(self, work, source, client_key, pbxes):
        self.work = work
        self.source = source
        with open(os.path.join(work, "test_hosts.ini"), "w") as hosts:
            hosts.write("[pbx]\n")
            for pbx in pbxes:
                hosts.write("%s ansible_host=127.0.0.1 ansible_port=%d\n" % (pbx.name, pbx.port))
            hosts.write("\n[pbx:vars]\nansible_ssh_private_key_file=%s\n" % client_key)
        plugins = os.path.join(source, "ansible/plugins")
        self.env = dict(
            os.environ,
            ANSIBLE_HOME=os.path.join(work, "ansible-home"),
            ANSIBLE_LOCAL_TEMP=os.path.join(work, "ansible-local"),
            ANSIBLE_REMOTE_TEMP="/tmp/.ansible",
            ANSIBLE_LIBRARY=os.path.join(plugins, "modules"),
            ANSIBLE_ACTION_PLUGINS=os.path.join(plugins, "action"),
            ANSIBLE_HOST_KEY_CHECKING="False",
            ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3",
            ANSIBLE_RETRY_FILES_ENABLED="False",
            ANSIBLE_PIPELINING="True",
            ANSIBLE_SSH_CONTROL_PATH_DIR=os.path.join(work, "cp"),
            ANSIBLE_SSH_ARGS="-F /dev/null -o UserKnownHostsFile=/dev/null "
                             "-o ControlMaster=auto -o ControlPersist=60s",
            ANSIBLE_STDOUT_CALLBACK="play_report",
            ANSIBLE_CALLBACK_PLUGINS=os.path.join(source, "tests/ansible/callback"),
            ANSIBLE_NOCOLOR="1",
        )
        self.outputs = []

    def play(self, playbook, *options):
        command = ["ansible-playbook", "-i", "inventory.ini", "-i", "test_hosts.ini", playbook]
        done = subprocess.run(command + list(options), cwd=self.work, env=self.env,
                              capture_output=True, text=True, timeout=PLAY_TIMEOUT)
        self.outputs.append(done.stdout + done.stderr)
        try:
            return json.loads(done.stdout)
        except ValueError:
            raise Failure("%s %s printed no report:\n%s%s" % (playbook, " ".join(options),
                                                            done.stdout, done.stderr))

    def run(self, command):
        return subprocess.run(command, cwd=self.work, env=self.env, capture_output=True,
                              text=True, timeout=PLAY_TIMEOUT)


def stats(report):
    return report["stats"]


def results(report, task_name):
    """Each host's result of the task of that name, over every play."""
    found = {}
    for play in report["plays"]:
        for task in play["tasks"]:
            if task["task"]["name"] == task_name:
                found.update(task["hosts"])
    return found


def expect_changed(report, changed, failures=None, what=""):
    for host in HOSTS:
        s = stats(report).get(host, {})
        expect(s.get("changed", 0) == changed.get(host, 0),
               "%s: %s changed %s, not %s" % (what, host, s.get("changed"), changed.get(host, 0)))
        wanted = (failures or {}).get(host, 0)
        expect(s.get("failures", 0) == wanted,
               "%s: %s has %s failures, not %s: %s" % (what, host, s.get("failures"), wanted,
                                                     failed_results(report, host)))


def failed_results(report, host):
    return [task["hosts"][host] for play in report["plays"] for task in play["tasks"]
            if task["hosts"].get(host, {}).get("failed")]


def everywhere(count):
    return dict((host, count) for host in HOSTS)


def configurations(pbxes):
    return dict((pbx.name, pbx.read(CONFIG)) for pbx in pbxes)


def numbers_in(text):
    return re.findall(r"^\[(\d+)\]$", text, re.M)


def spec_options(call):
    """The option names of a dict(...) argument spec, suboptions nested."""
    options = {}
    for keyword in call.keywords:
        if keyword.arg.startswith("_"):
            continue  # the action plugin's own, not the user's
        sub = [k.value for k in keyword.value.keywords if k.arg == "options"]
        options[keyword.arg] = spec_options(sub[0]) if sub else None
    return options


def documented_options(options):
    return dict((name, documented_options(doc["suboptions"]) if "suboptions" in doc else None)
                for name, doc in options.items())


def check_the_module_renders(controller, source):
    """ansible-doc shows the module, and its options are the argument spec's."""
    done = controller.run(["ansible-doc", "bulk_users"])
    expect(done.returncode == 0 and "state" in done.stdout and "EXAMPLES" in done.stdout,
           "ansible-doc does not render the module:\n" + done.stdout + done.stderr)
    doc = json.loads(controller.run(["ansible-doc", "--json", "bulk_users"]).stdout)
    documented = documented_options(doc["bulk_users"]["doc"]["options"])
    module = os.path.join(source, "ansible/plugins/modules/bulk_users.py")
    with open(module) as f:
        tree = ast.parse(f.read())
    spec = [node for node in ast.walk(tree)
            if isinstance(node, ast.FunctionDef) and node.name == "argument_spec"][0]
    declared = spec_options(spec.body[0].value)
    expect(documented == declared,
           "the module documents %s but declares %s" % (documented, declared))
    examples = doc["bulk_users"]["examples"]
    with open(os.path.join(controller.work, "examples.yml"), "w") as f:
        f.write("---\n- name: The module's examples\n  hosts: pbx\n  tasks:\n")
        f.write("".join("    " + line + "\n" if line else "\n"
                        for line in examples.strip("\n").split("\n")))


def check_an_upload_is_the_requesters(source, work):
    """Through sudo the tool reads an upload with the rights of the account
    that ran sudo: the module makes it that account's alone."""
    path = os.path.join(source, "ansible/plugins/modules/bulk_users.py")
    spec = importlib.util.spec_from_file_location("bulk_users_module", path)
    module_code = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module_code)
    nobody = pwd.getpwnam("nobody")
    saved = dict(os.environ)
    os.environ.update(SUDO_UID=str(nobody.pw_uid), SUDO_GID=str(nobody.pw_gid))
    module_code.UPLOAD_DIR = work
    try:
        upload = module_code.write_upload(None, b"extension,secret\n")
    finally:
        os.environ.clear()
        os.environ.update(saved)
    st = os.stat(upload)
    expect(st.st_uid == nobody.pw_uid and st.st_mode & 0o777 == 0o600,
           "an upload through sudo is not the requester's alone: uid %d mode %o"
           % (st.st_uid, st.st_mode & 0o777))
    expect(os.path.basename(upload).startswith("bulk_users-"), "the upload has no fresh name")


def check_lint(controller, playbooks):
    if shutil.which("ansible-lint") is None:
        cannot_run("ansible-lint is not installed")
    done = controller.run(["ansible-lint", "--offline", "--nocolor", "-q"] + playbooks)
    expect(done.returncode == 0, "ansible-lint finds faults:\n" + done.stdout + done.stderr)


def drive(work, source, pbxes, controller):
    before = configurations(pbxes)

    # Check mode: nothing changes, the diff shows what would be added.
    report = controller.play("pbx.yml", "--check", "--diff")
    expect_changed(report, everywhere(2), what="check")
    expect(configurations(pbxes) == before, "a check changed a configuration")
    for host, result in results(report, "The staff from their spreadsheet").items():
        diff = result["diff"]
        expect("[2100]" in diff["after"] and "secret = ********" in diff["after"],
               host + "'s diff does not show the staff's sections, masked")

    # The run adds the range and the upload everywhere.
    report = controller.play("pbx.yml")
    expect_changed(report, everywhere(2), what="run")
    for host, text in configurations(pbxes).items():
        wanted = [str(n) for n in range(2000, 2010)] + ["2100", "2101"]
        expect(numbers_in(text) == wanted, "%s holds %s" % (host, numbers_in(text)))
    added = results(report, "Ten numbers from 2000, each with a random password")
    expect(all(r["added"] == [str(n) for n in range(2000, 2010)] for r in added.values()),
           "a host does not report the range's numbers added")

    # The same play again changes nothing anywhere.
    report = controller.play("pbx.yml")
    expect_changed(report, {}, what="second run")
    for result in results(report, "The staff from their spreadsheet").values():
        expect([r["reason"] for r in result["refused"]] == ["exists", "exists"],
               "the second run does not pass over the configured numbers")

    # A replace of one secret rewrites that section alone.
    staffed = configurations(pbxes)
    report = controller.play(os.path.join(source, "tests/ansible/renew_secret.yml"), "--diff",
                             "-e", "new_secret=" + NEW_SECRET)
    expect_changed(report, everywhere(1), what="replace")
    for pbx in pbxes:
        old, new = staffed[pbx.name].splitlines(), pbx.read(CONFIG).splitlines()
        changes = [line for line in difflib.unified_diff(old, new, lineterm="", n=0)
                   if line[:1] in "+-" and line[:3] not in ("+++", "---")]
        expect(changes == ["-secret = " + STAFF_SECRETS[1], "+secret = " + NEW_SECRET],
               "%s: the replace changed %s" % (pbx.name, changes))
    for result in results(report, "Give 2101 a new secret").values():
        expect(result["replaced"] == ["2101"], "the replace does not name 2101")
        expect("+secret = ******** (changed)" in "\n".join(difflib.unified_diff(
            result["diff"]["before"].splitlines(), result["diff"]["after"].splitlines(),
            lineterm="")), "the diff does not show the changed secret, masked")
    report = controller.play(os.path.join(source, "tests/ansible/renew_secret.yml"),
                             "-e", "new_secret=" + NEW_SECRET)
    expect_changed(report, {}, what="second replace")

    # Absent: --limit first takes one host, then the play takes the others.
    removal = os.path.join(source, "tests/ansible/remove_range.yml")
    report = controller.play(removal, "--limit", HOSTS[0])
    expect_changed(report, {HOSTS[0]: 1}, what="limited remove")
    report = controller.play(removal)
    expect_changed(report, {HOSTS[1]: 1, HOSTS[2]: 1}, what="remove")
    for host, text in configurations(pbxes).items():
        expect(numbers_in(text) == ["2100", "2101"], "%s holds %s" % (host, numbers_in(text)))

    # A range's password reaches the tool on its standard input, and a word
    # the tool would take for an option is refused before anything runs.
    report = controller.play(os.path.join(source, "tests/ansible/given_password.yml"),
                             "-e", "range_password=" + RANGE_PASSWORD)
    expect_changed(report, everywhere(1), what="given password")
    for host, result in results(report, "A first number that is no number").items():
        expect("range.first must be digits" in result.get("msg", ""),
               "%s: the word --remove was not refused: %s" % (host, result))
    for host, text in configurations(pbxes).items():
        expect(numbers_in(text) == ["2100", "2101", "2200", "2201"],
               "%s holds %s" % (host, numbers_in(text)))
        expect(text.count("secret = " + RANGE_PASSWORD + "\n") == 2,
               "%s: the given password is not each range section's secret" % host)

    # reload: true asks each PBX's Asterisk, through its console, to reload
    # what the task changed, and says what it reloaded.
    report = controller.play(os.path.join(source, "tests/ansible/reload.yml"))
    expect_changed(report, everywhere(1), what="reload")
    for host, result in results(report, "One number, and Asterisk reads it").items():
        expect(result.get("reloaded") == ["sip reload"],
               "%s: reloaded %s" % (host, result.get("reloaded")))
    for pbx in pbxes:
        expect(pbx.read("var/asterisk-calls") ==
               "-rx module show like chan_sip.so\n-rx sip reload\n",
               "%s's console was asked %r" % (pbx.name, pbx.read("var/asterisk-calls")))

    # A host whose configuration is read-only fails with the tool's message;
    # the others are changed.
    pbxes[1].make_configuration_read_only()
    report = controller.play("pbx.yml")
    expect_changed(report, {HOSTS[0]: 1, HOSTS[2]: 1}, {HOSTS[1]: 1}, what="read-only host")
    failed = results(report, "Ten numbers from 2000, each with a random password")[HOSTS[1]]
    expect(failed.get("failed") and failed["msg"] == "USERS_CONFIG_FILE is not open,fail!" and
           failed["rc"] == 255,
           "the read-only host does not fail with the tool's message: %s" % failed)

    shown = "\n".join(controller.outputs)
    for secret in STAFF_SECRETS + (NEW_SECRET, RANGE_PASSWORD):
        expect(secret not in shown, "a secret reached Ansible's output")


def main():
    tool, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        cannot_run("the test PBXes' sshd needs root (CI runs as root)")
    for program in ("ansible-playbook", "ansible-doc", "/usr/sbin/sshd", "ssh-keygen",
                    "unshare", "nsenter"):
        if shutil.which(program) is None:
            cannot_run(program + " is not installed (scripts/setup.sh installs it)")
    # Not below a directory the PBXes bind over (a checkout may be in /tmp).
    if importlib.util.find_spec("ansible") is None:
        cannot_run("this Python (%s) has no ansible-core libraries" % sys.executable)
    work = tempfile.mkdtemp(prefix="bulk_users-ansible-", dir=WORK_PARENT)
    pbxes = []
    try:
        for name, text in readme_files(source).items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        client_key = os.path.join(work, "client_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key],
                       check=True)
        for name in HOSTS:
            pbxes.append(Pbx(work, name, tool, source, client_key))
        controller = Controller(work, source, client_key, pbxes)
        check_the_module_renders(controller, source)
        check_an_upload_is_the_requesters(source, work)
        check_lint(controller, ["pbx.yml", "examples.yml", os.path.join(source, "tests/ansible/renew_secret.yml"),
                                os.path.join(source, "tests/ansible/remove_range.yml"),
                                os.path.join(source, "tests/ansible/given_password.yml"),
                                os.path.join(source, "tests/ansible/reload.yml")])
        drive(work, source, pbxes, controller)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        for pbx in pbxes:
            pbx.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("passed: three PBXes driven through check, run, rerun, replace, remove and a fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
