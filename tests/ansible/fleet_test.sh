#!/usr/bin/env bash
# The Ansible collection on a fleet of three servers: two reached with the local connection (each
# its own folder and admindb file) and one over real SSH, through an sshd of the test's own on a
# spare port of 127.0.0.1 with a throwaway host key, user key and configuration. Few playbook runs,
# each checking several things, since Ansible is slow to start.
# Usage: fleet_test.sh ADMINDB   (the built admindb; the test runs as root, as sshd needs)
set -euo pipefail

admindb=$(realpath "${1:?usage: fleet_test.sh ADMINDB}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
collections=$(cd "$here/../../ansible" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: sshd needs root to run its own server" >&2
  exit 77
fi
for program in ansible-playbook ansible-doc ansible-galaxy ssh ssh-keygen /usr/sbin/sshd; do
  command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh test installs it)"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/admindb-fleet-XXXXXX")
sshd_pid=""
cleanup() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Ansible, kept inside the test's folder: its own configuration, temporary files and home.
export LC_ALL=C.UTF-8 HOME=$tmp/home ANSIBLE_CONFIG=$tmp/ansible.cfg ANSIBLE_COLLECTIONS_PATH=$collections
export ANSIBLE_NOCOLOR=1 PATH="$(dirname "$admindb"):$PATH"
umask 022 # the usual one, under which a file made without care is readable by all
mkdir -p "$HOME"
cat >"$ANSIBLE_CONFIG" <<EOF
[defaults]
interpreter_python = /usr/bin/python3
local_tmp = $tmp/ansible-local
remote_tmp = $tmp/ansible-remote
retry_files_enabled = false
forks = 3
[ssh_connection]
pipelining = true
ssh_args = -o ControlMaster=no -o BatchMode=yes
EOF

# The collection as ansible-doc shows it and ansible-galaxy packs it.
doc=$(ansible-doc admindb.fleet.admins 2>&1) || fail "ansible-doc: $doc"
for heading in OPTIONS EXAMPLES "RETURN VALUES" update_password no_log; do
  grep -q -- "$heading" <<<"$doc" || fail "ansible-doc admindb.fleet.admins shows no $heading"
done
ansible-galaxy collection build "$collections/ansible_collections/admindb/fleet" --output-path "$tmp" >/dev/null
tar -tzf "$tmp"/admindb-fleet-*.tar.gz | grep -qx "plugins/modules/admins.py" || fail "the built collection lacks the module"

# sshd on a spare port: one that another program holds makes sshd exit, and the next one is tried.
mkdir -p /run/sshd # its privilege separation folder, which only a running ssh service would make
ssh-keygen -q -t ed25519 -N "" -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$tmp/user_key"
cp "$tmp/user_key.pub" "$tmp/authorized_keys"
ssh_to() {
  ssh -p "$1" -i "$tmp/user_key" -o IdentitiesOnly=yes -o BatchMode=yes -o ConnectTimeout=2 \
    -o UserKnownHostsFile="$tmp/known_hosts" root@127.0.0.1 "${@:2}"
}
for attempt in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  echo "[127.0.0.1]:$port $(cat "$tmp/host_key.pub")" >"$tmp/known_hosts"
  cat >"$tmp/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $tmp/host_key
PidFile none
AuthorizedKeysFile $tmp/authorized_keys
AuthenticationMethods publickey
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
SetEnv PATH=$(dirname "$admindb"):/usr/local/bin:/usr/bin:/bin
EOF
  /usr/sbin/sshd -D -f "$tmp/sshd_config" -E "$tmp/sshd.log" &
  sshd_pid=$!
  for wait in $(seq 50); do
    ssh_to "$port" true 2>/dev/null && break 2
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=""
done
[ -n "$sshd_pid" ] || fail "sshd did not start: $(tail -5 "$tmp/sshd.log" 2>/dev/null)"
[ "$(ssh_to "$port" 'command -v admindb')" = "$admindb" ] || fail "the ssh server finds another admindb"

cat >"$tmp/inventory.yml" <<EOF
all:
  hosts:
    alpha: {ansible_connection: local, admin_dir: $tmp/alpha}
    beta: {ansible_connection: local, admin_dir: $tmp/beta}
    gamma:
      ansible_connection: ssh
      ansible_host: 127.0.0.1
      ansible_port: $port
      ansible_user: root
      ansible_ssh_private_key_file: $tmp/user_key
      ansible_ssh_common_args: -o UserKnownHostsFile=$tmp/known_hosts -o IdentitiesOnly=yes
      admin_dir: $tmp/gamma
EOF
hosts=(alpha beta gamma)
mkdir "$tmp/alpha" "$tmp/beta" "$tmp/gamma"
# alpha has no file yet, beta an admin of its own, gamma alice with an old id and her own password.
admindb --file "$tmp/beta/admindb" add carol --grant kick >/dev/null
printf 'gamma-pw\n' | admindb --file "$tmp/gamma/admindb" add alice --id OLD --password-stdin >/dev/null

# Runs the playbook; its output is in $tmp/run.log.
playbook() {
  ansible-playbook -i "$tmp/inventory.yml" "$here/fleet.yml" "$@" >"$tmp/run.log" 2>&1
}
log_has() {
  grep -qF -- "$1" "$tmp/run.log" || fail "$2: the output lacks $1:
$(cat "$tmp/run.log")"
}
log_lacks() {
  ! grep -qF -- "$1" "$tmp/run.log" || fail "$2: the output shows $1"
}
# "changed=1" or "failed=1" in the recap line of each host named.
recap() {
  local what=$1 step=$2
  shift 2
  for host in "$@"; do
    grep -Eq "^$host +: .* $what( |$)" "$tmp/run.log" || fail "$step: $host is not $what:
$(cat "$tmp/run.log")"
  done
}
# Each file's bytes, time and kept versions.
snapshot() {
  for host in "${hosts[@]}"; do
    local file=$tmp/$host/admindb
    echo "$host $(sha256sum <"$file") $(stat -c %y "$file") $(ls -A "$tmp/$host/.admindb.history" 2>/dev/null | wc -l)"
  done
}
exported() {
  admindb --file "$tmp/$1/admindb" export --include-passwords
}

alice='{"name":"alice","id":"A-1","password":"alice-fleet-pw","permissions":["kick","ban","mute"]}'
bob='{"name":"bob","id":"B-2","password":"bob-fleet-pw","permissions":["kick","mute","nextlevel"]}'

# 1. The first run changes every server, and each file holds the admins with their roles'
# permissions; gamma's alice keeps her password (update_password: on_create). The file it creates
# on alpha is its owner's alone; gamma's keeps its mode. The reason is in each file's log.
playbook -e '{"reason": "fleet test run"}' || fail "the first run failed: $(cat "$tmp/run.log")"
recap changed=1 "first run" "${hosts[@]}"
log_lacks "no_log" "first run" # no warning about an option that looks like a secret
[ "$(stat -c %a "$tmp/alpha/admindb")" = 600 ] || fail "the new file is $(stat -c %a "$tmp/alpha/admindb")"
[ "$(stat -c %a "$tmp/gamma/admindb")" = 644 ] || fail "gamma's file is $(stat -c %a "$tmp/gamma/admindb")"
for host in "${hosts[@]}"; do
  admindb --file "$tmp/$host/admindb" log | grep -qF "fleet test run" ||
    fail "$host's log lacks the reason: $(admindb --file "$tmp/$host/admindb" log)"
done
[ "$(exported alpha)" = "$(printf '[\n  %s,\n  %s\n]' "$alice" "$bob")" ] || fail "alpha holds $(exported alpha)"
[ "$(exported beta)" = "$(printf '[\n  %s,\n  %s,\n  %s\n]' \
  '{"name":"carol","id":"","password":"","permissions":["kick"]}' "$alice" "$bob")" ] ||
  fail "beta holds $(exported beta)"
[ "$(exported gamma)" = "$(printf '[\n  %s,\n  %s\n]' "${alice/alice-fleet-pw/gamma-pw}" "$bob")" ] ||
  fail "gamma holds $(exported gamma)"

# 2. Admins added by hand on beta (one whose name clears a terminal), and alice's id changed there
# by hand; the second run, without alice's id, reports no change, writes no file (bytes, times and
# kept versions as they were) and, without exclusive, leaves those admins and that id alone.
admindb --file "$tmp/beta/admindb" add intruder >/dev/null
admindb --file "$tmp/beta/admindb" add $'evil\e[2J' >/dev/null
admindb --file "$tmp/beta/admindb" set alice --id BY-HAND >/dev/null
before=$(snapshot)
playbook -e alice_id_left_out=true || fail "the second run failed: $(cat "$tmp/run.log")"
recap changed=0 "second run" "${hosts[@]}"
[ "$(snapshot)" = "$before" ] || fail "the second run touched a file: $(diff <(echo "$before") <(snapshot))"
admindb --file "$tmp/beta/admindb" show alice | grep -q "^id  *BY-HAND$" || fail "beta's alice lost her id"
admindb --file "$tmp/beta/admindb" set alice --id A-1 >/dev/null
before=$(snapshot)

# 3. Check mode with another id reports the change everywhere and touches no file; the diff shows
# the id and no password.
playbook --check --diff -e alice_id=A-NEW || fail "the check run failed: $(cat "$tmp/run.log")"
recap changed=1 "check mode" "${hosts[@]}"
log_has "-alice  id=A-1  password=********  permissions=kick,ban,mute" "check mode"
log_has "+alice  id=A-NEW  password=********  permissions=kick,ban,mute" "check mode"
log_lacks $'\e' "check mode"
log_has 'evil\x1B[2J  id=' "check mode"
for secret in alice-fleet-pw bob-fleet-pw gamma-pw; do
  log_lacks "$secret" "check mode"
done
[ "$(snapshot)" = "$before" ] || fail "check mode touched a file: $(diff <(echo "$before") <(snapshot))"

# 4. exclusive removes what the list does not name: on beta only.
playbook -e '{"exclusive": true}' || fail "the exclusive run failed: $(cat "$tmp/run.log")"
recap changed=1 "exclusive" beta
recap changed=0 "exclusive" alpha gamma
[ "$(exported beta)" = "$(exported alpha)" ] || fail "beta still holds $(exported beta)"

# 5. The file's mode, owner and group as given, on the files that exist and on one the run creates.
mkdir "$tmp/delta"
cat >>"$tmp/inventory.yml" <<EOF
    delta: {ansible_connection: local, admin_dir: $tmp/delta}
EOF
playbook -e '{"file_mode": "0640", "file_owner": "nobody", "file_group": "daemon"}' ||
  fail "the run with a mode failed: $(cat "$tmp/run.log")"
recap changed=1 "mode, owner and group" "${hosts[@]}" delta
for host in "${hosts[@]}" delta; do
  [ "$(stat -c '%a %U %G' "$tmp/$host/admindb")" = "640 nobody daemon" ] ||
    fail "$host's file is $(stat -c '%a %U %G' "$tmp/$host/admindb")"
done
hosts+=(delta)

# 6. An unknown permission fails the task on every server, names the permission, and writes nothing.
before=$(snapshot)
if playbook -e '{"bob_permissions": ["nextlevel", "bam"]}'; then
  fail "a run with an unknown permission succeeded"
fi
recap failed=1 "unknown permission" "${hosts[@]}"
log_has 'unknown permission \"bam\"' "unknown permission"
[ "$(snapshot)" = "$before" ] || fail "the failed run touched a file"

echo "ok: ${#hosts[@]} servers, one over ssh on port $port"
