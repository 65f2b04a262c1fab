// What the browser tests share: the built emulator on a free loopback port, plain HTTP requests to
// it, and headless chromium on its page.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const Root = path.resolve(__dirname, '..', '..');
const Dist = process.env.TAVENOR_DIST || path.join(Root, 'dist', 'linux-x86_64');
const EmulatorBinary = process.env.TAVENOR_EMULATOR || path.join(Dist, 'tavenor-emulator');
const Chromium = process.env.TAVENOR_CHROMIUM || '/usr/bin/chromium';
const Artifacts = path.join(__dirname, 'artifacts');

// Generous bounds that only catch a hang; nothing is timed.
const HangMs = 15000;
const PollMs = 10;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, probe) {
  const giveUp = Date.now() + HangMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > giveUp) throw new Error('gave up waiting for ' + what);
    await sleep(PollMs);
  }
}

// One GET to the emulator; resolves with the HTTP status and the parsed JSON body.
function get(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: target, headers, agent: false },
      (response) => {
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => { body += chunk; });
        response.on('end', () => {
          try {
            resolve({ httpStatus: response.statusCode, json: JSON.parse(body) });
          } catch (error) {
            reject(new Error('not JSON from ' + target + ': ' + body.slice(0, 200)));
          }
        });
      });
    request.on('error', reject);
  });
}

// Starts the emulator with `args` on a free port; stop() ends it with SIGTERM.
async function startEmulator(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavenor-browser-'));
  const portFile = path.join(dir, 'port');
  const child = spawn(EmulatorBinary, ['--port', '0', '--port-file', portFile, '--quiet', ...args],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  let exited = false;
  child.on('exit', () => { exited = true; });
  const port = await waitFor('the emulator port file', () => {
    if (exited) throw new Error('the emulator exited at start: ' + EmulatorBinary);
    try {
      return Number(fs.readFileSync(portFile, 'utf8').trim()) || 0;
    } catch (error) {
      return 0;
    }
  });
  return {
    port,
    url: 'http://127.0.0.1:' + port + '/',
    get: (target, headers) => get(port, target, headers),
    control: (call) => get(port, '/emulator/' + call),
    state: async () => (await get(port, '/emulator/state')).json,
    async stop() {
      if (!exited) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await gone;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function startBrowser() {
  if (!fs.existsSync(Chromium)) {
    throw new Error(Chromium + ' is missing: install Debian\'s chromium package');
  }
  return chromium.launch({
    executablePath: Chromium,
    headless: true,
    // The page talks to the emulator on 127.0.0.1 only; let nothing else leave the machine, and
    // resolve no name at all.
    args: ['--disable-background-networking', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
}

async function openScreen(browser, emulator) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  page.setDefaultTimeout(HangMs);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(emulator.url);
  await page.locator('#link.online').waitFor();
  return { page, problems };
}

async function screenshot(page, name) {
  fs.mkdirSync(Artifacts, { recursive: true });
  await page.screenshot({ path: path.join(Artifacts, name), fullPage: true });
}

// Registers `name` through the API and allows it through the control interface; the access token.
async function registerByHand(emulator, name) {
  const held = emulator.get('/v2/register?name=' + encodeURIComponent(name));
  await waitFor('the pending registration', async () =>
    (await emulator.state()).terminal.registrations.some((r) => r.name === name && r.state === 'pending'));
  await emulator.control('register/allow?name=' + encodeURIComponent(name));
  const answer = await held;
  if (answer.json.statusCode !== 0) throw new Error('registration failed: ' + JSON.stringify(answer.json));
  return answer.json.data.accessToken;
}

// Polls /v2/status until the operation ends; its data.
async function finalStatus(emulator, token, processId) {
  return waitFor('the end of operation ' + processId, async () => {
    const answer = await emulator.get('/v2/status?processId=' + processId, { accesstoken: token });
    const data = answer.json.data;
    return data.status === 'success' || data.status === 'fail' ? data : null;
  });
}

module.exports = {
  Dist, HangMs, waitFor, startEmulator, startBrowser, openScreen, screenshot, registerByHand,
  finalStatus,
};
