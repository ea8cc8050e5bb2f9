#!/usr/bin/env bash
# A small campaign's runs through GNU parallel on two ssh servers of this machine
# (127.0.0.2 and 127.0.0.3, a high port, a host key and a user key made here): its plan's
# lines sent to the hosts in pieces, and its shards of different sizes, one of them
# twice, out of order, on the hosts and locally (the plan in a folder they share), the
# results brought back on their standard output. Each table equals the one command's
# byte for byte; with a shard lost the table names its runs and exits 1.
#   campaign_ssh.sh CAMPAIGN SIM WORK
# Exit code 77 (skipped) only where sshd or GNU parallel is not installed.
set -euo pipefail
campaign=$(realpath "$1")
sim=$(realpath "$2")
work=$3
sshd=/usr/sbin/sshd
for tool in "$sshd" parallel ssh ssh-keygen; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (tools/setup-deps.sh test installs openssh-server" \
         "and parallel)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
user=$(id -un)
# sshd run by root needs its privilege separation folder; run by another user it can
# only log that user in, which is all the test needs.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p /run/sshd
fi

# Two servers on one port of two loopback addresses; another port when it is taken.
start_servers() {
  local port=$1 address
  : > "$work/known_hosts"
  for address in 127.0.0.2 127.0.0.3; do
    cat > "$work/sshd_$address.conf" <<CONF
ListenAddress $address
Port $port
HostKey $work/host_key
PidFile $work/sshd_$address.pid
AuthorizedKeysFile $work/authorized_keys
AllowUsers $user
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
LogLevel ERROR
CONF
    "$sshd" -D -e -f "$work/sshd_$address.conf" 2>>"$work/sshd_$address.log" &
    pids+=($!)
    echo "[$address]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >> "$work/known_hosts"
  done
  cat > "$work/ssh_config" <<CONF
Host 127.0.0.2 127.0.0.3
  Port $port
  User $user
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
CONF
  for _ in $(seq 50); do
    if ssh -F "$work/ssh_config" 127.0.0.2 true 2>/dev/null &&
       ssh -F "$work/ssh_config" 127.0.0.3 true 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  cleanup
  pids=()
  return 1
}
started=no
for _ in 1 2 3 4 5; do
  if start_servers $((20000 + RANDOM % 40000)); then
    started=yes
    break
  fi
done
if [ "$started" != yes ]; then
  echo "the ssh servers did not start:" >&2
  cat "$work"/sshd_*.log >&2
  exit 1
fi

options=(--benches 2 --angles 2 --commands A1 --seed 3)
# The one command under other names, with its own jobs: how a campaign was run is not
# in its table, so the files compare whole.
mkdir -p "$work/piped" "$work/sharded"
"$campaign" "${options[@]}" --jobs 3 --markdown "$work/one.md" --json "$work/one.json" 2>/dev/null
"$campaign" plan "${options[@]}" > "$work/plan.jsonl"
table() {
  (cd "$work/$1" && "$campaign" table --plan ../plan.jsonl --markdown t.md --json t.json "../$1.jsonl")
}
run=("$campaign" run --jobs 1 --sim "$sim")
remote=(parallel --will-cite --ssh "ssh -F $work/ssh_config")

# The plan's lines in pieces of two over the hosts' standard input: nothing shared.
printf '1/127.0.0.2\n1/127.0.0.3\n' > "$work/hosts"
"${remote[@]}" --sshloginfile "$work/hosts" --joblog "$work/piped.joblog" --pipe -N 2 "${run[*]}" \
  < "$work/plan.jsonl" > "$work/piped.jsonl"
table piped

# Shards of 1, 1 and 2 runs and the first half once more, on the hosts and here.
printf '1/127.0.0.2\n1/127.0.0.3\n1/:\n' > "$work/hosts_and_here"
"${remote[@]}" --sshloginfile "$work/hosts_and_here" --joblog "$work/sharded.joblog" \
  "${run[*]} --shard {} $work/plan.jsonl" ::: 3/3 1/2 2/3 1/3 > "$work/sharded.jsonl"
table sharded

for split in piped sharded; do
  cmp "$work/one.md" "$work/$split/t.md"
  cmp "$work/one.json" "$work/$split/t.json"
done
# Every host took part (the job logs' host column).
for address in 127.0.0.2 127.0.0.3; do
  for log in piped sharded; do
    if ! cut -f2 "$work/$log.joblog" | grep -qx "$address"; then
      echo "no job of the $log runs went to $address:" >&2
      cat "$work/$log.joblog" >&2
      exit 1
    fi
  done
done

# Shard 3/3 lost: its runs are named and there is no table.
grep -Ev '"run":(2|3),' "$work/sharded.jsonl" > "$work/lost.jsonl"
set +e
"$campaign" table --plan "$work/plan.jsonl" "$work/lost.jsonl" > "$work/lost.md" \
  2> "$work/lost.err"
code=$?
set -e
if [ "$code" -ne 1 ] || ! grep -q "runs without a result: 2..3 (2 of 4 runs)" "$work/lost.err" ||
   [ -s "$work/lost.md" ]; then
  echo "a lost shard gave exit code $code:" >&2
  cat "$work/lost.err" >&2
  exit 1
fi
echo "the tables of the piped and the sharded runs on two ssh hosts equal the one command's"
