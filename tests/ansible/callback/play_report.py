# -*- coding: utf-8 -*-
# The test's stdout callback: the whole run as one JSON object, each task's
# result per host and the stats, for the test to read (ansible-core ships
# no JSON callback).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: play_report
type: stdout
short_description: The run as one JSON object, for the many-PBX test
description:
  - Prints, at the end, every task's result for each host and the stats.
"""

import json

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):

    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "play_report"

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.plays = []

    def v2_playbook_on_play_start(self, play):
        self.plays.append({"play": {"name": play.get_name()}, "tasks": []})

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.plays[-1]["tasks"].append({"task": {"name": task.get_name()}, "hosts": {}})

    def _record(self, result, **marks):
        outcome = dict(self._clean_results_dict(result._result), **marks) \
            if hasattr(self, "_clean_results_dict") else dict(result._result, **marks)
        for task in reversed(self.plays[-1]["tasks"]):
            if task["task"]["name"] == result._task.get_name():
                task["hosts"][result._host.get_name()] = outcome
                return

    def v2_runner_on_ok(self, result, **kwargs):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_playbook_on_stats(self, stats):
        summary = dict((host, stats.summarize(host)) for host in sorted(stats.processed))
        self._display.display(json.dumps({"plays": self.plays, "stats": summary}))
