# -*- coding: utf-8 -*-
# On the controller: the upload of the bulk_users module, read from a CSV
# file there or written from a list of dicts, is handed to the module as
# bytes; its secrets never reach the module's invocation.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import base64

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase

# The tool takes this leading "'" off a value, as a spreadsheet would: such
# a value cannot be written in an upload as it is.
GUARDED = ("=", "+", "-", "@", "\t", "\r")


class ActionModule(ActionBase):

    TRANSFERS_FILES = False
    _requires_connection = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        extensions = args.get("extensions")
        try:
            if isinstance(extensions, str):
                upload = self._read_controller_file(extensions)
            elif isinstance(extensions, list):
                upload = csv_of(extensions)
                args["extensions"] = "%d extensions" % len(extensions)
                args.pop("encoding", None)  # written here in UTF-8
            elif extensions is not None:
                raise AnsibleError("extensions is a CSV file or a list of dicts")
            else:
                upload = None
        except AnsibleError as e:
            result.update(failed=True, msg=to_text(e))
            return result
        if upload is not None:
            args["_upload"] = to_text(base64.b64encode(upload))
        result.update(self._execute_module(module_name=self._task.action, module_args=args,
                                           task_vars=task_vars))
        return result

    def _read_controller_file(self, name):
        path = self._find_needle("files", name)
        try:
            with open(path, "rb") as upload:
                return upload.read()
        except OSError as e:
            raise AnsibleError("cannot read %s: %s" % (path, e))


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    return to_text(value)


def field(value):
    """One CSV field: quoted where it holds a separator, a quote or a line end."""
    if value.startswith("'") and value[1:2] in GUARDED:
        raise AnsibleError("a value that begins with ' and one of = + - @ cannot be uploaded: %s"
                           % value[:2])
    if any(c in value for c in ',;\t"\r\n') or value != value.strip():
        return '"' + value.replace('"', '""') + '"'
    return value


def csv_of(rows):
    """An upload with a header line: every column any row names, in order."""
    columns = []
    for row in rows:
        if not isinstance(row, dict):
            raise AnsibleError("each of extensions is a dict of columns")
        columns.extend(str(name) for name in row if str(name) not in columns)
    lines = [",".join(field(name) for name in columns)]
    for row in rows:
        values = dict((str(name), value) for name, value in row.items())
        lines.append(",".join(field(text_of(values.get(name))) for name in columns))
    return to_bytes("\n".join(lines) + "\n")
