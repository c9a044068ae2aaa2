#!/usr/bin/env bash
# Starts the service with the built console on data/vornic.db. Secrets that are not set in the
# environment are created once, at random, in data/secrets.env (mode 0600) and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p data
secrets=data/secrets.env
if [ ! -f "$secrets" ]; then
  umask 077
  {
    for name in SESSION_SECRET CRON_SECRET ADMIN_SESSION_SECRET ARATTAI_CREDENTIALS_KEY; do
      echo "$name=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    done
  } > "$secrets"
  chmod 600 "$secrets"
  echo "Created $secrets with new random secrets"
fi
# Values already in the environment win over the file.
while IFS='=' read -r name value; do
  [ -n "$name" ] || continue
  if [ -z "${!name:-}" ]; then export "$name=$value"; fi
done < "$secrets"

export PORT="${PORT:-8080}"
export DB="${DB:-data/vornic.db}"
export VORNIC_STATIC_DIR="${VORNIC_STATIC_DIR:-console/dist}"
export PUBLIC_APP_URL="${PUBLIC_APP_URL:-http://localhost:$PORT}"
echo "Starting Vornic on http://localhost:$PORT (Ctrl-C stops it)"
exec build/bin/vornic-service
