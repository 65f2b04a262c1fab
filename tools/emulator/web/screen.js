// The terminal screen: reads /emulator/state a few times a second and acts through the control
// interface of the emulator that served the page. Every text from the emulator (cash names,
// messages) goes into the page as text, never as markup.
'use strict';

(function () {
  const PollMs = 400;
  const ShownOperations = 50;
  const ShownRequests = 30;

  const MethodNames = { card: 'Карта', qr: 'QR-код', alaqan: 'Alaqan (ладонь)' };
  const OutcomeNames = {
    manual: 'ждёт решения на этой странице',
    card: 'одобрение картой', qr: 'одобрение по QR-коду', alaqan: 'одобрение Alaqan',
    decline: 'отказ банка', cancel: 'отмена на терминале', unknown: 'статус неизвестен',
  };
  const FaultNames = {
    delay: 'задержка ответа', close: 'обрыв без ответа', reset: 'сброс соединения',
    nonjson: 'ошибка HTTP', error: 'код ошибки терминала', unauthorized: 'отказ в авторизации',
    big: 'слишком большой ответ', redirect: 'перенаправление',
  };

  const $ = (id) => document.getElementById(id);

  // Builds an element; strings among the children become text nodes.
  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (name === 'onclick') node.addEventListener('click', value);
      else node.setAttribute(name, value);
    }
    for (const child of children) {
      if (child !== null && child !== undefined) node.append(child);
    }
    return node;
  }

  function tenge(amount) {
    const digits = String(amount).replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
    return digits + '\u00a0тенге';
  }

  function methodName(method) {
    if (!method) return '';
    return MethodNames[method.toLowerCase()] || method;
  }

  // The state of an operation in words, and its class for colour.
  function operationState(op) {
    switch (op.status) {
      case 'wait': return ['Ожидание клиента', 'state-running'];
      case 'process': return ['Обработка в банке', 'state-running'];
      case 'success': return ['Одобрена', 'state-success'];
      case 'unknown': return ['Статус неизвестен', 'state-unknown'];
      case 'fail':
        if (op.subStatus === 'ProcessCancelled') return ['Отменена на терминале', 'state-fail'];
        return ['Отклонена: ' + (op.message || op.subStatus || ''), 'state-fail'];
      default: return [op.status || '', ''];
    }
  }

  function isRunning(op) {
    return op.status === 'wait' || op.status === 'process';
  }

  // ---- talking to the emulator ----

  function showMessage(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
  }

  async function control(call, parameters) {
    try {
      const response = await fetch('/emulator/' + call, {
        method: 'POST',
        body: new URLSearchParams(parameters || {}),
      });
      const answer = await response.json();
      showMessage(answer.ok ? '' : 'Эмулятор не выполнил команду: ' + answer.error);
    } catch (error) {
      showMessage('Нет связи с эмулятором: команда не выполнена');
    }
    refresh();
  }

  let pollTimer = null;
  let polling = false;
  let pollAgain = false;
  let logSeq = 0;
  let requests = [];

  async function refresh() {
    if (polling) {
      pollAgain = true;
      return;
    }
    polling = true;
    clearTimeout(pollTimer);
    try {
      const response = await fetch('/emulator/state', { cache: 'no-store' });
      const state = await response.json();
      setLink(true);
      render(state);
      await refreshLog(state.log ? state.log.lastSeq : 0);
    } catch (error) {
      setLink(false);
    }
    polling = false;
    const delay = pollAgain ? 0 : PollMs;
    pollAgain = false;
    pollTimer = setTimeout(refresh, delay);
  }

  async function refreshLog(lastSeq) {
    if (lastSeq < logSeq) {  // the emulator was reset
      logSeq = 0;
      requests = [];
    }
    if (lastSeq > logSeq) {
      const response = await fetch('/emulator/log?since=' + logSeq, { cache: 'no-store' });
      const answer = await response.json();
      for (const entry of answer.requests) {
        requests.push(entry);
        logSeq = Math.max(logSeq, entry.seq);
      }
      requests = requests.slice(-ShownRequests);
    }
    renderOnChange('requests', requests, renderRequests);
  }

  // While the emulator does not answer, the page must not look like a working terminal: the screen
  // says so and every control is disabled (and given back as it was once the emulator answers).
  function setLink(online) {
    const link = $('link');
    link.textContent = online ? 'Связь с эмулятором есть' : 'Нет связи с эмулятором';
    link.className = 'link ' + (online ? 'online' : 'offline');
    document.body.classList.toggle('unreachable', !online);
    const idle = $('screen-idle');
    if (online) {
      idle.textContent = 'Терминал готов к работе';
      for (const control of document.querySelectorAll('[data-offline]')) {
        control.disabled = false;
        control.removeAttribute('data-offline');
      }
      return;
    }
    idle.textContent = 'Эмулятор недоступен: страница не получает ответа. Кнопки отключены.';
    idle.hidden = false;
    for (const control of document.querySelectorAll('main button, main input, main select')) {
      if (control.disabled) continue;
      control.disabled = true;
      control.setAttribute('data-offline', '');
    }
  }

  // ---- rendering ----

  // Rebuilds a part only when its data changed, so that nothing flickers between polls.
  const rendered = {};
  function renderOnChange(part, data, draw) {
    const text = JSON.stringify(data);
    if (rendered[part] === text) return;
    rendered[part] = text;
    draw(data);
  }

  function render(state) {
    const terminal = state.terminal;
    renderSettings(terminal.settings);
    // The newest request of each cash desk, while it waits or after its cash desk gave up on it.
    const newest = new Map();
    for (const r of terminal.registrations) newest.set(r.name, r);
    const shown = [...newest.values()].filter((r) => r.state === 'pending' || r.state === 'abandoned');
    const pending = shown.filter((r) => r.state === 'pending');
    renderOnChange('registrations', shown, renderRegistrations);
    const running = terminal.operations.find(isRunning) || null;
    const refundOf = running && running.refundOf
      ? terminal.transactions.find((t) => t.transactionId === running.refundOf) : null;
    renderOnChange('operation', { running, refundOf }, renderOperation);
    $('screen-idle').hidden = pending.length > 0 || running !== null;
    renderOnChange('operations', { ops: terminal.operations, txs: terminal.transactions },
      renderOperations);
    renderOnChange('cashes', terminal.cashes, renderCashes);
    renderOnChange('faults', state.faultPlan.faults, renderFaults);
  }

  const settingsSeen = {};
  // A control follows the emulator only when the emulator's value changes, so that polling does
  // not undo what the person is choosing.
  function follow(name, value, apply) {
    if (settingsSeen[name] === value) return;
    settingsSeen[name] = value;
    apply(value);
  }

  function renderSettings(settings) {
    follow('auto', settings.auto, (value) => { $('auto-outcome').value = value; });
    follow('registerManual', settings.registerDelayMs < 0,
      (value) => { $('register-manual').checked = value; });
    follow('device', settings.serialNum + '/' + settings.terminalId + '/' + settings.posNum, () => {
      $('device').textContent = 'Серийный номер ' + settings.serialNum + ', терминал ' +
        settings.terminalId + ', номер POS ' + settings.posNum;
    });
  }

  function renderRegistrations(shown) {
    const box = $('registrations');
    box.replaceChildren(...shown.map((registration) => registration.state === 'abandoned'
      ? el('div', { class: 'registration abandoned', 'data-test': 'register-abandoned', 'data-name': registration.name },
        el('div', {}, 'Касса «' + registration.name + '» больше не ждёт ответа: запрос брошен, разрешать нечего. ' +
          'Повторите «Тест устройства» на кассе.'),
        el('div', { class: 'row' },
          el('button', { class: 'good', 'data-test': 'register-allow', 'data-name': registration.name, disabled: '' },
            'Разрешить')))
      : el('div', { class: 'registration' },
      el('div', {}, 'Касса «' + registration.name + '» просит разрешения на регистрацию'),
      el('div', { class: 'row' },
        el('button', {
          class: 'good', 'data-test': 'register-allow', 'data-name': registration.name,
          onclick: () => control('register/allow', { id: registration.id }),
        }, 'Разрешить'),
        el('button', {
          class: 'bad', 'data-test': 'register-reject', 'data-name': registration.name,
          onclick: () => control('register/reject', { id: registration.id }),
        }, 'Отклонить')))));
  }

  let shownProcessId = '';

  function renderOperation({ running, refundOf }) {
    $('operation').hidden = running === null;
    $('operation-keys').hidden = running === null;
    shownProcessId = running ? running.processId : '';
    $('operation').dataset.processId = shownProcessId;
    if (running === null) return;
    const refund = running.operation === 'refund';
    $('operation-kind').textContent = refund ? 'Возврат' : 'Оплата';
    $('operation-amount').textContent = tenge(running.amount);
    $('operation-status').textContent = operationState(running)[0];
    const manual = running.outcome === 'manual';
    let note = manual
      ? 'Ждёт вашего решения. Не нажимайте ничего, чтобы касса дошла до своего тайм-аута.'
      : 'Завершится сама: ' + (OutcomeNames[running.outcome] || running.outcome) +
        '. Кнопки ниже решают раньше.';
    if (refund && refundOf) {
      note = 'Возврат по транзакции ' + refundOf.transactionId + ' (' + methodName(refundOf.method) +
        '). ' + note;
    }
    $('operation-note').textContent = note;
    $('payment-methods').hidden = refund;
    $('refund-approval').hidden = !refund;
    $('approve-refund').dataset.method = refundOf ? refundOf.method : 'card';
    $('hold-operation').disabled = manual;
  }

  function resolve(kind, extra) {
    if (!shownProcessId) return;
    control('resolve', Object.assign({ processId: shownProcessId, kind }, extra || {}));
  }

  function details(op) {
    const cheque = op.chequeInfo || {};
    const parts = [];
    if (cheque.cardMask) parts.push('карта ' + cheque.cardMask);
    if (cheque.rrn) parts.push('RRN ' + cheque.rrn);
    if (cheque.authorizationCode) parts.push('код авторизации ' + cheque.authorizationCode);
    if (cheque.orderNumber) parts.push('заказ ' + cheque.orderNumber);
    if (op.refundOf) parts.push('возврат по ' + op.refundOf);
    return parts.join(', ');
  }

  function refundsOf(op, ops, txs) {
    if (op.operation !== 'payment' || op.status !== 'success') return '';
    const tx = txs.find((t) => t.transactionId === op.transactionId);
    const refunds = ops.filter((o) => o.refundOf === op.transactionId);
    if (!tx || refunds.length === 0) return '';
    const lines = [el('div', {}, 'Возвращено ' + tenge(tx.refunded) + ' из ' + tenge(tx.amount))];
    for (const refund of refunds) {
      lines.push(el('div', { class: 'muted' },
        tenge(refund.amount) + ': ' + operationState(refund)[0].toLowerCase()));
    }
    return el('div', {}, ...lines);
  }

  function renderOperations({ ops, txs }) {
    const rows = ops.slice(-ShownOperations).reverse().map((op) => {
      const [stateText, stateClass] = operationState(op);
      const paidWith = op.chequeInfo ? op.chequeInfo.method
        : (txs.find((t) => t.transactionId === op.refundOf) || {}).method;
      return el('tr', { 'data-process-id': op.processId },
        el('td', {}, op.startedAt || ''),
        el('td', {}, op.operation === 'refund' ? 'Возврат' : 'Оплата'),
        el('td', { class: 'number' }, tenge(op.amount)),
        el('td', { 'data-test': 'method' }, methodName(paidWith)),
        el('td', { class: 'mono', 'data-test': 'transaction-id' }, op.transactionId || ''),
        el('td', { 'data-test': 'details' }, details(op)),
        el('td', { class: stateClass, 'data-test': 'state' }, stateText),
        el('td', {}, refundsOf(op, ops, txs)));
    });
    $('operations').tBodies[0].replaceChildren(...rows);
    $('operations').hidden = rows.length === 0;
    $('operations-empty').hidden = rows.length > 0;
  }

  function renderCashes(cashes) {
    const rows = cashes.map((cash) => {
      const expire = el('button', {
        class: 'small', 'data-test': 'session-expire',
        title: 'Токен доступа устаревает сейчас: касса обновит сессию своим refresh-токеном',
        onclick: () => control('session/expire', { name: cash.name }),
      }, 'Завершить сессию');
      expire.disabled = cash.expired;
      const revoke = el('button', {
        class: 'small bad', 'data-test': 'session-revoke',
        title: 'Терминал забывает кассу: ей придётся зарегистрироваться заново',
        onclick: () => control('session/revoke', { name: cash.name }),
      }, 'Отозвать');
      return el('tr', { 'data-cash': cash.name },
        el('td', {}, cash.name),
        el('td', {}, cash.expirationDate),
        el('td', { class: cash.expired ? 'state-fail' : 'state-success' },
          cash.expired ? 'сессия истекла' : 'действует'),
        el('td', {}, expire, ' ', revoke));
    });
    $('cashes').tBodies[0].replaceChildren(...rows);
    $('cashes').hidden = rows.length === 0;
    $('cashes-empty').hidden = rows.length > 0;
  }

  function renderFaults(faults) {
    $('faults').replaceChildren(...faults.map((fault) => {
      const count = fault.lastCall - fault.firstCall + 1;
      let text = (fault.path === '*' ? 'любой запрос' : fault.path) + ': ' +
        (FaultNames[fault.kind] || fault.kind);
      if (fault.delayMs > 0) text += ', ' + fault.delayMs + ' мс';
      if (count > 1) text += ', ' + count + ' запросов подряд';
      if (fault.apply) text += ', запрос выполняется';
      return el('li', { 'data-test': 'fault' }, text);
    }));
    $('faults-empty').hidden = faults.length > 0;
  }

  function renderRequests(entries) {
    const rows = entries.slice().reverse().map((entry) => el('tr', {},
      el('td', { class: 'mono' }, (entry.time || '').slice(11)),
      el('td', { class: 'mono' }, entry.method + ' ' + entry.path),
      el('td', {}, entry.httpStatus === 0 ? 'нет ответа' : String(entry.httpStatus)),
      el('td', {}, entry.statusCode < 0 ? '' : String(entry.statusCode)),
      el('td', {}, entry.fault ? (FaultNames[entry.fault] || entry.fault) : '')));
    $('requests').tBodies[0].replaceChildren(...rows);
    $('requests').hidden = rows.length === 0;
    $('requests-empty').hidden = rows.length > 0;
  }

  // ---- the buttons that stay on the page ----

  function showFaultFields() {
    const kind = $('fault-kind').value;
    for (const row of document.querySelectorAll('[data-kinds]')) {
      row.hidden = !row.dataset.kinds.split(' ').includes(kind);
    }
  }

  function addFault(event) {
    event.preventDefault();
    const parameters = {};
    for (const [name, value] of new FormData($('fault-form'))) {
      if (value !== '') parameters[name] = value;
    }
    control('fault', parameters);
  }

  function start() {
    $('approve-card').addEventListener('click', () => resolve('card'));
    $('approve-qr').addEventListener('click', () => resolve('qr'));
    $('approve-alaqan').addEventListener('click', () => resolve('alaqan'));
    $('approve-refund').addEventListener('click',
      () => resolve($('approve-refund').dataset.method || 'card'));
    $('decline').addEventListener('click', () => {
      const reason = $('decline-reason').value.trim();
      resolve('decline', reason ? { message: reason } : {});
    });
    $('cancel-operation').addEventListener('click', () => resolve('cancel'));
    $('hold-operation').addEventListener('click', () => resolve('manual'));

    $('auto-outcome').addEventListener('change',
      (event) => control('config', { auto: event.target.value }));
    // Back to automatic: allow at once rather than guess the delay the emulator started with.
    $('register-manual').addEventListener('change', (event) =>
      control('config', { registerDelayMs: event.target.checked ? 'manual' : '0' }));
    $('reset-all').addEventListener('click', () => {
      if (window.confirm('Сбросить эмулятор: забыть кассы, операции, сбои и журнал запросов?')) {
        control('reset');
      }
    });

    $('fault-kind').addEventListener('change', showFaultFields);
    $('fault-form').addEventListener('submit', addFault);
    $('faults-clear').addEventListener('click', () => control('faults/clear'));
    showFaultFields();
    refresh();
  }

  start();
})();
