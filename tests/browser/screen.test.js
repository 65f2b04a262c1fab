// The emulator's terminal screen in a real browser: headless Debian chromium, driven through
// playwright-core, presses the terminal's buttons while a cash desk waits on the emulator.
//
// The QR payment test starts the payment in one of two ways:
// - through the platform stand-in and the built add-in, when TAVENOR_BROWSER_E2E_HOST=1 and both
//   dist/linux-x86_64/tavenor-host and dist/linux-x86_64/libtavenor.so exist. It runs
//     TAVENOR_DATA=<fresh temp dir> tavenor-host --json libtavenor.so
//       'SetParameter s:address s:127.0.0.1:PORT' 'SetParameter s:cashname s:BROWSER-HOST'
//       'SetParameter s:pollintervalms s:20' 'SetParameter s:registertimeoutsec s:30'
//       'SetParameter s:operationtimeoutsec s:30' 'PayByCard e e n:700 e e e e'
//   allows the driver's registration and approves the payment by QR on the page, and expects exit
//   code 0 and, on stdout (one JSON object per line), the PayByCard record with
//   "result":{"type":"BOOL","value":true} and among "changed" param 1 "QR" and param 4 "QR"
//   followed by the terminal's transaction id;
// - otherwise with plain HTTP requests (register, allow, /v2/payment) and /v2/status polled to the
//   end after the button is pressed.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

const Host = path.join(h.Dist, 'tavenor-host');
const Addin = path.join(h.Dist, 'libtavenor.so');
const UseHost = process.env.TAVENOR_BROWSER_E2E_HOST === '1' && fs.existsSync(Host) && fs.existsSync(Addin);
const Tenge700 = '700\u00a0тенге';

let browser;
test.before(async () => { browser = await h.startBrowser(); });
test.after(async () => { if (browser) await browser.close(); });

// The operation the screen shows, once it shows this one.
const onScreen = (page, processId) => page.locator(`#operation[data-process-id="${processId}"]`);

// The row of the operations table whose transaction is `transactionId`.
const rowOf = (page, transactionId) => page.locator('#operations tbody tr').filter({
  has: page.locator('[data-test=transaction-id]', { hasText: transactionId }),
});

// A fresh emulator where every outcome waits for the page, and the page open on it.
async function manualTerminal(t) {
  const emulator = await h.startEmulator(['--auto', 'manual', '--register-delay-ms', 'manual']);
  const { page, problems } = await h.openScreen(browser, emulator);
  t.after(async () => {
    const seen = problems.slice();
    await page.close();
    await emulator.stop();
    assert.deepEqual(seen, [], 'errors on the page');
  });
  return { emulator, page };
}

async function startPayment(emulator, token, amount) {
  const answer = await emulator.get('/v2/payment?amount=' + amount + '&owncheque=false',
    { accesstoken: token });
  assert.equal(answer.json.statusCode, 0, JSON.stringify(answer.json));
  return answer.json.data.processId;
}

test('a registration waits for "Разрешить" or "Отклонить" on the page', async (t) => {
  const { emulator, page } = await manualTerminal(t);

  const allowed = emulator.get('/v2/register?name=' + encodeURIComponent('КАССА-1'));
  const allow = page.locator('[data-test=register-allow][data-name="КАССА-1"]');
  await allow.waitFor();
  await h.screenshot(page, 'registration.png');
  await allow.click();
  const answer = await allowed;
  assert.equal(answer.json.statusCode, 0, JSON.stringify(answer.json));
  assert.match(answer.json.data.accessToken, /^[0-9a-f]{32}$/);
  assert.match(answer.json.data.refreshToken, /^[0-9a-f]{32}$/);
  assert.match(answer.json.data.expirationDate, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  // The page follows by itself: the cash desk is listed, the request is gone from the screen.
  await page.locator('#cashes tr[data-cash="КАССА-1"]').waitFor();
  await page.locator('#screen-idle').waitFor();

  const rejected = emulator.get('/v2/register?name=KASSA-2');
  await page.locator('[data-test=register-reject][data-name="KASSA-2"]').click();
  assert.equal((await rejected).json.statusCode, 103);
});

async function payThroughHost(emulator, page) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tavenor-browser-host-'));
  const calls = [
    's:address s:127.0.0.1:' + emulator.port, 's:cashname s:BROWSER-HOST', 's:pollintervalms s:20',
    's:registertimeoutsec s:30', 's:operationtimeoutsec s:30',
  ].map((args) => 'SetParameter ' + args);
  const host = spawn(Host, ['--json', Addin, ...calls, 'PayByCard e e n:700 e e e e'],
    { env: { ...process.env, TAVENOR_DATA: data }, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  host.stdout.on('data', (chunk) => { out += chunk; });
  const exited = new Promise((resolve) => host.on('exit', resolve));
  try {
    await page.locator('[data-test=register-allow][data-name="BROWSER-HOST"]').click();
    await page.locator('#operation-amount', { hasText: Tenge700 }).waitFor();
    await page.locator('#approve-qr').click();
    assert.equal(await exited, 0, out);
  } finally {
    host.kill();
    fs.rmSync(data, { recursive: true, force: true });
  }
  const records = out.trim().split('\n').map((line) => JSON.parse(line));
  const pay = records.find((record) => record.call === 'PayByCard');
  assert.deepEqual(pay.result, { type: 'BOOL', value: true }, JSON.stringify(pay));
  const changed = Object.fromEntries(pay.changed.map((c) => [c.param, c.value]));
  const op = (await emulator.state()).terminal.operations.at(-1);
  assert.equal(changed[1], 'QR');
  assert.equal(changed[4], 'QR' + op.transactionId);
  return op.transactionId;
}

async function payThroughHttp(emulator, page) {
  const token = await h.registerByHand(emulator, 'BROWSER-HTTP');
  const processId = await startPayment(emulator, token, 700);
  await onScreen(page, processId).locator('#operation-amount', { hasText: Tenge700 }).waitFor();
  await h.screenshot(page, 'payment.png');
  // Nothing ends it but the page.
  const before = await emulator.get('/v2/status?processId=' + processId, { accesstoken: token });
  assert.equal(before.json.data.status, 'wait');
  await page.locator('#approve-qr').click();
  const data = await h.finalStatus(emulator, token, processId);
  assert.equal(data.status, 'success', JSON.stringify(data));
  assert.equal(data.chequeInfo.method, 'qr');
  assert.equal(data.chequeInfo.amount, 700);
  assert.match(data.chequeInfo.orderNumber, /^QR\d+$/);
  assert.ok(data.transactionId);
  return data.transactionId;
}

test('a payment approved by QR on the page' + (UseHost ? ' (through tavenor-host)' : ''), async (t) => {
  const { emulator, page } = await manualTerminal(t);
  const transactionId = UseHost ? await payThroughHost(emulator, page) : await payThroughHttp(emulator, page);
  const row = rowOf(page, transactionId);
  await row.locator('[data-test=state]', { hasText: 'Одобрена' }).waitFor();
  assert.equal(await row.locator('[data-test=method]').textContent(), 'QR-код');
  assert.match(await row.locator('[data-test=details]').textContent(), /заказ QR\d+/);
});

test('each terminal button ends the operation its own way, refunds included', async (t) => {
  const { emulator, page } = await manualTerminal(t);
  const token = await h.registerByHand(emulator, 'BROWSER-KEYS');
  const payWith = async (press) => {
    const processId = await startPayment(emulator, token, 1500);
    await onScreen(page, processId).locator('#operation-amount', { hasText: '1\u00a0500\u00a0тенге' }).waitFor();
    await press();
    return h.finalStatus(emulator, token, processId);
  };
  const cases = [
    { button: '#approve-card', status: 'success', method: 'card' },
    { button: '#approve-alaqan', status: 'success', method: 'alaqan' },
    { button: '#decline', reason: 'Недостаточно средств', status: 'fail', subStatus: 'Declined' },
    { button: '#cancel-operation', status: 'fail', subStatus: 'ProcessCancelled' },
  ];
  const ended = {};
  for (const c of cases) {
    const data = await payWith(async () => {
      if (c.reason) await page.locator('#decline-reason').fill(c.reason);
      await page.locator(c.button).click();
    });
    assert.equal(data.status, c.status, c.button + ': ' + JSON.stringify(data));
    if (c.method) assert.equal(data.chequeInfo.method, c.method, c.button);
    if (c.subStatus) assert.equal(data.subStatus, c.subStatus, c.button);
    if (c.reason) assert.equal(data.message, c.reason);
    ended[c.button] = data;
  }

  // "Оставить без ответа" keeps an operation that would end by itself waiting.
  await emulator.control('config?auto=card&delayMs=600000');
  const held = await startPayment(emulator, token, 5);
  await onScreen(page, held).waitFor();
  await page.locator('#hold-operation').click();
  await page.locator('#hold-operation:disabled').waitFor();
  const waiting = (await emulator.state()).terminal.operations.find((op) => op.processId === held);
  assert.equal(waiting.outcome, 'manual');
  await page.locator('#cancel-operation').click();
  assert.equal((await h.finalStatus(emulator, token, held)).subStatus, 'ProcessCancelled');
  await emulator.control('config?auto=manual');

  // A refund of the card payment shows its own button and goes back to the card.
  const paid = ended['#approve-card'];
  const refund = await emulator.get('/v2/refund?amount=400&method=card&transactionId=' +
    paid.transactionId + '&owncheque=false', { accesstoken: token });
  assert.equal(refund.json.statusCode, 0, JSON.stringify(refund.json));
  await onScreen(page, refund.json.data.processId).waitFor();
  await page.locator('#approve-refund').click();
  const refunded = await h.finalStatus(emulator, token, refund.json.data.processId);
  assert.equal(refunded.status, 'success');
  assert.equal(refunded.chequeInfo.method, 'card');
  const row = rowOf(page, paid.transactionId);
  await row.locator('td', { hasText: 'Возвращено 400\u00a0тенге из 1\u00a0500\u00a0тенге' }).waitFor();
  await h.screenshot(page, 'operations.png');
});

test('cash desks are revoked and faults queued from the page', async (t) => {
  const { emulator, page } = await manualTerminal(t);
  const token = await h.registerByHand(emulator, 'BROWSER-CASH');
  const deviceInfo = () => emulator.get('/v2/deviceinfo', { accesstoken: token });
  assert.equal((await deviceInfo()).json.statusCode, 0);

  await page.locator('#fault-path').selectOption('/v2/deviceinfo');
  await page.locator('#fault-kind').selectOption('error');
  await page.locator('#fault-code').fill('106');
  await page.locator('#fault-message').fill('Платежи запрещены');
  await page.locator('#fault-count').fill('2');
  await page.locator('#fault-add').click();
  await page.locator('[data-test=fault]', { hasText: '2 запросов подряд' }).waitFor();
  for (let i = 0; i < 2; ++i) {
    const faulted = (await deviceInfo()).json;
    assert.equal(faulted.statusCode, 106);
    assert.equal(faulted.data.message, 'Платежи запрещены');
  }
  assert.equal((await deviceInfo()).json.statusCode, 0);

  await page.locator('#fault-kind').selectOption('close');
  await page.locator('#fault-add').click();
  await page.locator('[data-test=fault]').waitFor();
  await page.locator('#faults-clear').click();
  await page.locator('#faults-empty').waitFor();
  assert.equal((await deviceInfo()).json.statusCode, 0);

  await page.locator('#cashes tr[data-cash="BROWSER-CASH"] [data-test=session-revoke]').click();
  await page.locator('#cashes-empty').waitFor();
  const refused = await deviceInfo();
  assert.equal(refused.httpStatus, 401);
  assert.match(refused.json.errorText, /Authorization failed/);
});

test('a registration whose cash desk stopped waiting is shown abandoned and cannot be allowed', async (t) => {
  const { emulator, page } = await manualTerminal(t);
  // A cash desk that gives up after 0.3 s, as a driver does when its register time-out passes.
  await new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port: emulator.port, path: '/v2/register?name=GONE', agent: false });
    request.on('error', resolve);
    request.setTimeout(300, () => { request.destroy(); resolve(); });
  });
  const abandoned = page.locator('[data-test=register-abandoned][data-name="GONE"]');
  await abandoned.waitFor();
  await h.screenshot(page, 'registration-abandoned.png');
  assert.equal(await abandoned.locator('[data-test=register-allow]').isDisabled(), true);
  assert.match(await abandoned.textContent(), /больше не ждёт/);
  const state = await emulator.state();
  assert.deepEqual(state.terminal.registrations.map((r) => [r.name, r.state]), [['GONE', 'abandoned']]);
});

test('the page says the emulator is unreachable and disables its buttons', async () => {
  const emulator = await h.startEmulator(['--auto', 'manual']);
  const { page } = await h.openScreen(browser, emulator);
  try {
    await page.locator('#screen-idle', { hasText: 'Терминал готов к работе' }).waitFor();
    assert.equal(await page.locator('#reset-all').isDisabled(), false);
    await emulator.stop();
    await page.locator('#link.offline').waitFor();
    await page.locator('#screen-idle', { hasText: 'Эмулятор недоступен' }).waitFor();
    await h.screenshot(page, 'unreachable.png');
    const enabled = await page.locator('main button:enabled, main input:enabled, main select:enabled').count();
    assert.equal(enabled, 0);
  } finally {
    await page.close();
  }
});
