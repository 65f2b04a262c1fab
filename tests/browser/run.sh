#!/bin/sh
# Runs the browser tests: installs playwright-core from the lock file on first use (it downloads
# no browser; the tests use Debian's chromium), then node's test runner.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
exec node --test ./*.test.js
