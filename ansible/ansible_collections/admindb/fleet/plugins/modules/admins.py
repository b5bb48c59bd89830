# -*- coding: utf-8 -*-
# The admins of a game server's "admindb" file, kept as a desired state. This module only hands the
# state to "admindb import" on the server and reports what admindb answers: every rule (names,
# limits, permissions, roles, passwords, safe writing) is admindb's.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: admins
short_description: Keep the administrator list of a game server's admindb file
description:
  - Makes the administrator file C(admindb) of a game server hold the admins you list, with the
    permissions of their roles and their own, by running C(admindb import - --json) on the server.
  - The desired state goes to admindb on standard input; passwords never appear on a command line.
  - Each admin listed changes only in what you give. An admin already in the file keeps its id,
    password and permissions when you leave them out; an admin added gets them empty.
  - Applying the same state twice changes nothing the second time, and the file is not written at
    all then.
  - admindb checks everything first (names, ids and passwords against the file's limits,
    permission and role names, at most 1000 admins). After any problem the task fails with
    admindb's message and the file is left as it was.
  - Only Linux and other POSIX servers; Windows servers would need a PowerShell module.
version_added: "1.0.0"
author:
  - Admin Editor developers
requirements:
  - C(admindb) on the server (see I(executable))
options:
  path:
    description:
      - The admindb file on the server. A missing file is an empty list and is created.
    type: path
    required: true
  admins:
    description:
      - The admins, matched to those in the file by name (exact and case-sensitive).
      - Without I(exclusive) (a merge, C(admindb import --keep-unlisted)), admins the file holds and
        this list does not name stay as they are, and new ones are appended. With it (a replace,
        C(admindb import --replace)), the list becomes exactly this one, in this order.
    type: list
    elements: dict
    default: []
    suboptions:
      name:
        description: Its name (at most 20 characters of Windows-1252).
        type: str
        required: true
      id:
        description:
          - Its id (at most 24 characters). Without it, an admin already in the file keeps its id
            and a new one gets an empty id.
        type: str
      password:
        description:
          - Its password (at most 20 characters). Without it, an admin already in the file keeps
            its password and a new one gets an empty password (admindb warns).
          - See I(update_password).
        type: str
      permissions:
        description:
          - Permission names granted besides those of its roles (C(all) grants every one).
          - When I(permissions) or I(roles) is given, the admin's permissions become exactly these
            and those of its roles. When neither is, an admin already in the file keeps its
            permissions and a new one gets none.
        type: list
        elements: str
      roles:
        description: Names of roles from I(roles) whose permissions it gets (see I(permissions)).
        type: list
        elements: str
  roles:
    description:
      - Role names, each with the permission names it grants. Roles live only in this state; the
        file stores each admin's permissions.
    type: dict
    default: {}
  exclusive:
    description:
      - C(true) replaces the list by I(admins) (C(admindb import --replace)). The admins it does not
        name are removed, and the list takes its order.
      - C(false) merges (C(admindb import --keep-unlisted)).
    type: bool
    default: false
  reason:
    description:
      - Why the list changes, kept with the change in the file's write log (C(admindb log)).
    type: str
  update_password:
    description:
      - C(always) sets a given password on every run; C(on_create) sets it only for an admin that is
        added, so that a password changed on the server later stays.
    type: str
    choices: [always, on_create]
    default: always
  executable:
    description:
      - The admindb program on the server; a name without a slash is looked for on the PATH.
    type: str
    default: admindb
  mode:
    description:
      - The file's mode, as for M(ansible.builtin.file). Without it, a file the module creates is
        readable and writable by its owner only (C(0600)), and an existing file keeps its mode.
      - The file holds passwords in the clear; a wider mode lets everyone it admits read them.
    type: raw
  owner:
    description: The file's owner, as for M(ansible.builtin.file).
    type: str
  group:
    description: The file's group, as for M(ansible.builtin.file).
    type: str
extends_documentation_fragment:
  - ansible.builtin.files
notes:
  - Check mode runs C(admindb import --dry-run), which reports exactly what the real run would do.
  - Diff mode shows each admin as a line before and after, passwords masked, names and ids as
    admindb shows them (control characters escaped).
  - Passwords are C(no_log). admindb's warnings (such as a new admin without a password) are shown as
    warnings of the task.
  - The file is written by admindb as any of its commands writes it; see its documentation.
"""

EXAMPLES = r"""
- name: The same admins on every game server
  admindb.fleet.admins:
    path: /srv/game/admindb
    roles:
      moderator: [kick, mute]
      senior: [kick, mute, ban]
    admins:
      - name: alice
        id: "STEAM_0:1:234"
        password: "{{ vault_alice_password }}"
        roles: [senior]
      - name: bob
        id: "STEAM_0:0:77"
        roles: [moderator]
        permissions: [nextlevel]

- name: Exactly these admins, nobody else, passwords set only when an admin is created
  admindb.fleet.admins:
    path: /srv/game/admindb
    exclusive: true
    update_password: on_create
    reason: staff change of May
    owner: game
    group: game
    mode: "0640"
    admins:
      - name: alice
        password: "{{ vault_alice_password }}"
        permissions: [all]

- name: admindb installed outside the PATH
  admindb.fleet.admins:
    path: /srv/game/admindb
    executable: /opt/admin-editor/bin/admindb
    admins:
      - name: alice
        permissions: [kick]
"""

RETURN = r"""
added:
  description: Names of the admins added.
  returned: always
  type: list
  elements: str
  sample: [dave]
removed:
  description: Names of the admins removed (only with I(exclusive)).
  returned: always
  type: list
  elements: str
  sample: [carol]
modified:
  description:
    - The admins changed, each with the fields that changed (C(id), C(permissions), C(password)),
      the old and new id when it changed, and the permissions granted and revoked. A password is
      only said to have changed, never shown.
  returned: always
  type: list
  elements: dict
  sample:
    - name: alice
      fields: [id, permissions, password]
      id: {before: "STEAM_0:1:234", after: "STEAM_0:1:235"}
      granted: [mute]
      revoked: []
order_changed:
  description: Whether admins kept from the file are in another order.
  returned: always
  type: bool
  sample: false
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule

WARNING = "admindb: warning: "


def desired_state(params):
    # A key left out is a value admindb leaves as the admin has it.
    admins = []
    for admin in params["admins"]:
        entry = dict((key, value) for key, value in admin.items() if value is not None)
        admins.append(entry)
    return {"roles": params["roles"], "admins": admins}


def admin_line(admin):
    # Names and ids as admindb shows them on a terminal.
    return "%s  id=%s  password=%s  permissions=%s\n" % (
        admin["shown_name"],
        admin["shown_id"],
        "********" if admin["has_password"] else "(none)",
        ",".join(admin["permissions"]) or "(none)",
    )


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            admins=dict(
                type="list",
                elements="dict",
                default=[],
                options=dict(
                    name=dict(type="str", required=True),
                    id=dict(type="str"),
                    password=dict(type="str", no_log=True),
                    permissions=dict(type="list", elements="str"),
                    roles=dict(type="list", elements="str"),
                ),
            ),
            roles=dict(type="dict", default={}),
            exclusive=dict(type="bool", default=False),
            reason=dict(type="str"),
            update_password=dict(type="str", choices=["always", "on_create"], default="always", no_log=False),
            executable=dict(type="str", default="admindb"),
        ),
        add_file_common_args=True,
        supports_check_mode=True,
    )
    params = module.params
    path = params["path"]
    executable = params["executable"]
    if "/" not in executable:
        executable = module.get_bin_path(executable, required=True)

    command = [executable, "--file", path, "import", "-", "--format", "json", "--json"]
    command.append("--replace" if params["exclusive"] else "--keep-unlisted")
    if params["update_password"] == "on_create":
        command += ["--passwords", "on-create"]
    if params["reason"] is not None:
        command += ["--reason", params["reason"]]
    if module.check_mode:
        command.append("--dry-run")

    # A file admindb creates takes its mode from the umask: only its owner may read a new one, and
    # a mode given is set once it exists.
    existed = os.path.lexists(path)
    rc, out, err = module.run_command(
        command,
        data=json.dumps(desired_state(params)),
        expand_user_and_vars=False,
        umask=None if existed else 0o077,
    )
    lines = err.splitlines()
    if rc != 0:
        problems = [line for line in lines if not line.startswith(WARNING)]
        module.fail_json(msg="\n".join(problems) or "admindb failed (exit status %d)" % rc, rc=rc, stderr=err)
    for line in lines:
        if line.startswith(WARNING):
            module.warn(line[len(WARNING):])

    try:
        result = json.loads(out)
    except ValueError:
        module.fail_json(msg="admindb printed no result", rc=rc, stdout=out, stderr=err)
    changed = result["changed"]
    if os.path.lexists(path):
        changed = module.set_fs_attributes_if_different(module.load_file_common_arguments(params), changed)
    response = dict(
        changed=changed,
        added=result["added"],
        removed=result["removed"],
        modified=result["modified"],
        order_changed=result["order_changed"],
    )
    if module._diff:
        response["diff"] = dict(
            before_header=path,
            after_header=path,
            before="".join(admin_line(admin) for admin in result["before"]),
            after="".join(admin_line(admin) for admin in result["after"]),
        )
    module.exit_json(**response)


if __name__ == "__main__":
    main()
