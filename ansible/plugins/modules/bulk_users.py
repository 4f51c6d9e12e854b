#!/usr/bin/python3
# -*- coding: utf-8 -*-
# Adds, replaces or removes the SIP extensions of a PBX through bulk_users,
# whose summary (--summary) tells what changed. The module edits no file:
# the tool does, under its own lock, whole or not at all.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: bulk_users
short_description: Add, replace or remove the SIP extensions of an Asterisk PBX
description:
  - Runs C(bulk_users) on the PBX, which adds extensions to
    C(/etc/asterisk/users_extension.conf) from an upload or a number range,
    rewrites them (C(--replace)) or removes them (C(--remove)), and reads
    its summary (C(--summary)) for the result.
  - The module never edits a file itself. An upload is copied to the host's
    C(/tmp) under a fresh name, readable only by the connecting account, and
    removed afterwards.
  - With I(state=present), numbers already configured are passed over, so a
    second run changes nothing and reports C(changed=false). With
    I(state=replaced), a section that would stay byte for byte the same is
    left alone. With I(state=absent), numbers not configured are passed over.
    Every other refusal fails the host, with the run log in C(msg).
  - Check mode runs C(--check), which changes nothing. Diff mode shows the
    configuration before and after, every secret masked; a secret that
    changes shows as C(******** (changed)).
version_added: "1.0.0"
author: bulk_users developers
requirements:
  - C(bulk_users) on the PBX, run as root (use I(become) where the connecting
    account is not root).
options:
  extensions:
    description:
      - The extensions to add or replace.
      - A CSV file on the controller, looked up as the C(copy) module looks
        up its I(src), in the upload template's 33 columns or with a header
        line naming the columns.
      - Or a list of dicts, each naming its columns by the header names of
        the upload template (C(extension), C(dialrule), C(secret),
        C(fullname) and so on); a new extension needs C(extension) and
        C(dialrule). Booleans become C(yes) and C(no).
      - Mutually exclusive with I(range) and I(remove).
    type: raw
  encoding:
    description:
      - The code page a CSV file of I(extensions) was saved in, as iconv
        names it (C(MACINTOSH), C(WINDOWS-1250), C(ISO-8859-15)).
      - By default the tool reads UTF-8, UTF-16, and any other file as
        Windows-1252. A list of dicts is always written in UTF-8.
    type: str
  range:
    description:
      - A number range to add, each number with the settings template of the
        PBX.
      - Mutually exclusive with I(extensions) and I(remove).
    type: dict
    suboptions:
      first:
        description: The first number.
        type: str
        required: true
      count:
        description: How many numbers, counting up from I(first).
        type: int
        required: true
      dialrule:
        description: The dial rule; the context is C(DLPN_) and the rule.
        type: str
        required: true
      password:
        description:
          - The secret of every number; without it, each gets a random one.
          - It reaches the tool on its standard input, never on its command
            line, which every account of the PBX can read.
        type: str
  remove:
    description:
      - The numbers to remove, each a number or a range C(FIRST-LAST).
      - Only with I(state=absent).
    type: list
    elements: str
  state:
    description:
      - C(present) adds what is missing from I(extensions) or I(range).
      - C(replaced) adds I(extensions) and rewrites those already configured.
      - C(absent) removes the numbers of I(remove).
    type: str
    choices: [present, replaced, absent]
    default: present
  reload:
    description:
      - After a change, ask the running Asterisk to reload what it touched
        (C(sip reload), C(module reload res_pjsip.so), C(dialplan reload),
        C(voicemail reload), C(manager reload), as the PBX has them), through
        the tool's C(--reload).
      - A reload that fails fails the host; the change stands.
    type: bool
    default: false
  executable:
    description:
      - The path of C(bulk_users) on the PBX. By default it is looked up in
        C(PATH) and the C(sbin) directories.
    type: path
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
notes:
  - Runs the tool with an argument list, never through a shell.
  - Secrets never reach the output, the diff or the module's invocation.
seealso:
  - name: bulk_users(8)
    description: The tool's manual, C(man bulk_users) on the PBX.
"""

EXAMPLES = r"""
- name: Add ten office extensions, each with a random password
  bulk_users:
    range:
      first: "2000"
      count: 10
      dialrule: office

- name: Add the staff from a spreadsheet saved as CSV on the controller
  bulk_users:
    extensions: staff.csv

- name: Give one extension a new secret
  bulk_users:
    state: replaced
    extensions:
      - extension: "2001"
        secret: "{{ vault_secret_2001 }}"

- name: Take a range and a number out
  bulk_users:
    state: absent
    remove:
      - 2000-2009
      - "2100"

# reload works as a handler would: Asterisk is asked to reload only where
# the task changed the PBX, once the change stands.
- name: Add the staff and have Asterisk read them
  bulk_users:
    extensions: staff.csv
    reload: true
"""

RETURN = r"""
changed:
  description: Whether the configuration changed (in check mode, would change).
  returned: always
  type: bool
added:
  description: The numbers added (or that would be added), in order.
  returned: success
  type: list
  elements: str
  sample: ["2000", "2001"]
removed:
  description: The numbers removed.
  returned: success
  type: list
  elements: str
replaced:
  description: The numbers whose sections were rewritten.
  returned: success
  type: list
  elements: str
unchanged:
  description: The numbers of I(state=replaced) whose sections stay as they are.
  returned: success
  type: list
  elements: str
refused:
  description:
    - Each line or number the tool refused, with its upload line (0 for a
      range's or a remove's number) and its reason, as the manual lists them
      (C(exists), C(not_configured), C(field_count) and so on).
  returned: always
  type: list
  elements: dict
  sample: [{"line": 0, "number": "2000", "reason": "exists"}]
reloaded:
  description: The console commands Asterisk ran for I(reload=true).
  returned: always
  type: list
  elements: str
  sample: ["sip reload"]
log:
  description: The lines of the tool's run log for this request.
  returned: always
  type: list
  elements: str
  sample: ["Other extensions have been added successfully!"]
rc:
  description: The tool's exit status.
  returned: always
  type: int
"""

import base64
import json
import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule

# Refusals that are no failure: what the state asks for is already so.
# The run log line of each reload Asterisk made.
RELOADED = "Asterisk reloaded: "
PASSED_OVER = {
    "present": {"exists"},
    "replaced": set(),
    "absent": {"not_configured"},
}

UPLOAD_DIR = "/tmp"


def argument_spec():
    return dict(
        extensions=dict(type="raw"),
        encoding=dict(type="str"),
        range=dict(
            type="dict",
            options=dict(
                first=dict(type="str", required=True),
                count=dict(type="int", required=True),
                dialrule=dict(type="str", required=True),
                password=dict(type="str", no_log=True),
            ),
        ),
        remove=dict(type="list", elements="str"),
        state=dict(type="str", choices=["present", "replaced", "absent"], default="present"),
        reload=dict(type="bool", default=False),
        executable=dict(type="path"),
        # The upload's bytes, put here by the action plugin on the controller.
        _upload=dict(type="str", no_log=True),
    )


def check_choice(module):
    """Fails unless exactly one source fits the state."""
    params = module.params
    state = params["state"]
    given = [name for name in ("extensions", "range", "remove") if params[name] is not None]
    if params["extensions"] is not None and params["_upload"] is None:
        module.fail_json(msg="extensions is read on the controller: run the module with its action plugin")
    if len(given) != 1:
        module.fail_json(msg="give one of extensions, range and remove")
    wanted = {"present": ("extensions", "range"), "replaced": ("extensions",), "absent": ("remove",)}
    if given[0] not in wanted[state]:
        module.fail_json(msg="state=%s takes %s, not %s" % (state, " or ".join(wanted[state]), given[0]))


def write_upload(module, data):
    """The upload in /tmp under a fresh name, readable by the connecting
    account alone: the tool reads it with that account's rights."""
    fd, path = tempfile.mkstemp(prefix="bulk_users-", suffix=".csv", dir=UPLOAD_DIR)
    try:
        uid, gid = os.environ.get("SUDO_UID"), os.environ.get("SUDO_GID")
        if os.geteuid() == 0 and uid and gid:
            os.fchown(fd, int(uid), int(gid))
        with os.fdopen(fd, "wb") as upload:
            upload.write(data)
    except OSError as e:
        os.unlink(path)
        module.fail_json(msg="cannot write the upload %s: %s" % (path, e))
    return path


def check_words(module):
    """Fails before anything runs unless every word is what the tool takes
    it for: a word that begins with "-" would be read as an option."""
    params = module.params
    r = params["range"]
    if r is not None:
        if not r["first"].isdigit() or not r["first"].isascii():
            module.fail_json(msg="range.first must be digits, not %r" % r["first"])
        if r["count"] < 0:
            module.fail_json(msg="range.count must be 0 or more, not %d" % r["count"])
        if not r["dialrule"] or r["dialrule"].startswith("-"):
            module.fail_json(msg="range.dialrule must not be empty or begin with -: %r" % r["dialrule"])
        if r["password"] is not None and ("\n" in r["password"] or "\r" in r["password"]):
            module.fail_json(msg="range.password must be one line")
    encoding = params["encoding"]
    if encoding is not None and not re.match(r"^[A-Za-z0-9_.:][A-Za-z0-9_.:-]{0,63}$", encoding):
        module.fail_json(msg="encoding is a code page's name as iconv lists it, not %r" % encoding)
    for word in params["remove"] or []:
        if not word or word.startswith("-"):
            module.fail_json(msg="remove takes numbers and ranges FIRST-LAST, not %r" % word)


def request_words(module, upload_name):
    """The tool's words, and what goes to its standard input: a range's
    password, never on a command line that every account on the PBX reads."""
    params = module.params
    if params["state"] == "absent":
        return ["--remove"] + params["remove"], None
    if params["range"] is not None:
        r = params["range"]
        words = [r["first"], str(r["count"]), r["dialrule"]]
        if r["password"] is not None:
            words.append("-")
            return words, r["password"] + "\n"
        return words, None
    encoding = ["--encoding", params["encoding"]] if params["encoding"] else []
    if params["state"] == "replaced":
        return encoding + ["--replace", upload_name], None
    return encoding + [upload_name], None


def run_tool(module, words, password_input):
    executable = module.params["executable"] or module.get_bin_path("bulk_users", required=True)
    command = [executable, "--summary"]
    if module.check_mode:
        command.append("--check")
    if module.params["reload"]:
        command.append("--reload")
    rc, out, err = module.run_command(command + words, use_unsafe_shell=False, data=password_input,
                                      binary_data=True)
    try:
        summary = json.loads(out)
    except ValueError:
        module.fail_json(msg=(err or out).strip() or "bulk_users wrote no summary", rc=rc)
    return summary


def result_of(module, summary):
    state = module.params["state"]
    result = dict(
        changed=summary["changed"],
        rc=summary["rc"],
        added=summary["added"],
        removed=summary["removed"],
        replaced=summary["replaced"],
        unchanged=summary["unchanged"],
        refused=summary["refused"],
        log=summary["log"],
        reloaded=[line[len(RELOADED):-1] for line in summary["log"] if line.startswith(RELOADED)],
    )
    if module._diff:
        path = "/etc/asterisk/users_extension.conf"
        result["diff"] = dict(before=summary["before"], after=summary["after"],
                              before_header=path, after_header=path)
    failing = [r for r in summary["refused"] if r["reason"] not in PASSED_OVER[state]]
    if summary["failed"] or failing:
        result["msg"] = "\n".join(summary["log"]) or "bulk_users ended with status %d" % summary["rc"]
        module.fail_json(**result)
    # An rc of 255 only because there was nothing to do is no failure.
    module.exit_json(failed=False, **result)


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    check_choice(module)
    check_words(module)
    upload = None
    try:
        if module.params["_upload"] is not None:
            upload = write_upload(module, base64.b64decode(module.params["_upload"]))
        words, password_input = request_words(module, upload and os.path.basename(upload))
        summary = run_tool(module, words, password_input)
    finally:
        if upload is not None:
            os.unlink(upload)
    result_of(module, summary)


if __name__ == "__main__":
    main()
