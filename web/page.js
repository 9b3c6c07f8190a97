// The page's script: the look-up as the user types, through the JSON API of the same server.
// The page works without it (an ordinary GET form, rendered by the server); with it, the form
// answers a moment after the last keystroke, pages with "more" in place, switches tables without
// a reload and keeps the look-up in the address. It fetches nothing but this server's API.
'use strict';

(() => {
  // How long the typing must rest before a look-up goes out.
  const TypingPause = 150;
  // How long an answer may take before the status says that it is under way.
  const BusyShownAfter = 300;
  // The parameters of the address that the form does not hold, kept as the page was opened.
  const KeptSettings = ['_limit', '_deleted'];

  const form = document.getElementById('lookup');
  if (!form || !window.fetch || !window.AbortController || !window.history.replaceState) return;
  const body = document.body;
  const modeInput = document.getElementById('org');
  const modeLinks = [document.getElementById('mode-people'), document.getElementById('mode-orgs')];
  const fieldsets = [
    document.getElementById('criteria-people'),
    document.getElementById('criteria-orgs'),
  ];
  const results = document.getElementById('results');
  const status = document.getElementById('status');
  const errorLine = document.getElementById('error');
  const rows = document.getElementById('rows');
  const more = document.getElementById('more');
  const searchButton = document.getElementById('search');

  const text = {
    found: body.dataset.found || '{count}',
    moreFollow: body.dataset.moreFollow || '{count}',
    none: body.dataset.none || '0',
    ms: body.dataset.ms || '{ms} ms',
    failed: body.dataset.failed || 'Error',
    searching: body.dataset.searching || '…',
    prompt: body.dataset.prompt || '',
  };
  const limit = body.dataset.limit || '';
  // An error's text in the page's language by its code, {NAME} for the error's detail NAME.
  let errorTexts = {};
  try {
    errorTexts = JSON.parse(body.dataset.errors || '{}');
  } catch (problem) {
    errorTexts = {};
  }

  const kept = [];
  {
    const opened = new URLSearchParams(window.location.search);
    for (const name of KeptSettings) {
      if (opened.has(name)) kept.push([name, opened.get(name)]);
    }
  }

  // The look-up under way: its controller (to cancel it) and its number. An answer is shown
  // only while its number is the latest, so that a late answer never covers a newer one even
  // where the cancelling came too late.
  let current = null;
  let issued = 0;
  let typingTimer = 0;
  let busyTimer = 0;
  // The look-up the rows on show belong to: its mode, its criteria (for the marks and "more")
  // and the count of rows shown so far.
  let shown = null;

  document.documentElement.classList.add('has-script');
  // Enter in a field does what the button does, so the button, hidden, takes no Tab stop.
  if (searchButton) searchButton.tabIndex = -1;

  function mode() { return modeInput.value === '1' ? 1 : 0; }

  function inputsOf(which) { return Array.from(fieldsets[which].querySelectorAll('input')); }

  // The criteria of the form in its order, the empty ones left out: [name, value] each.
  function criteriaOf(which) {
    const criteria = [];
    for (const input of inputsOf(which)) {
      if (input.value !== '') criteria.push([input.name, input.value]);
    }
    return criteria;
  }

  // The query string of a look-up: the criteria, the table and the settings kept.
  function queryOf(which, criteria, extra) {
    const params = new URLSearchParams();
    for (const [name, value] of criteria) params.append(name, value);
    if (which === 1) params.append('_org', '1');
    for (const [name, value] of kept) params.append(name, value);
    for (const [name, value] of extra || []) params.append(name, value);
    return params.toString();
  }

  function addressOf(which, criteria) {
    const query = queryOf(which, criteria);
    return query ? '/?' + query : '/';
  }

  // The state of a history entry: enough to put the form back as it was.
  function stateOf(which, committed) {
    const values = {};
    for (const input of inputsOf(which)) values[input.name] = input.value;
    return {telq: 1, org: which, values, committed};
  }

  // The address follows the look-up. Typing replaces its own entry; the first look-up typed
  // after a settled one (the page as opened, Enter, a switch, back or forward) opens a new
  // entry, so that going back returns to that settled look-up.
  function recordAddress(which, criteria, settle) {
    const address = addressOf(which, criteria);
    const state = window.history.state;
    const here = window.location.pathname + window.location.search;
    if (state && state.telq && state.committed && address !== here) {
      window.history.pushState(stateOf(which, settle), '', address);
    } else {
      window.history.replaceState(
          stateOf(which, settle || (state && state.committed)), '', address);
    }
  }

  function setMode(which) {
    modeInput.value = String(which);
    fieldsets.forEach((fieldset, i) => {
      fieldset.disabled = i !== which;
      fieldset.hidden = i !== which;
    });
    modeLinks.forEach((link, i) => {
      if (i === which) {
        link.setAttribute('aria-current', 'page');
      } else {
        link.removeAttribute('aria-current');
      }
    });
  }

  function cancel() {
    window.clearTimeout(typingTimer);
    window.clearTimeout(busyTimer);
    typingTimer = 0;
    if (current) current.controller.abort();
    current = null;
    results.removeAttribute('aria-busy');
  }

  function fill(template, key, value) { return template.replace('{' + key + '}', value); }

  function showStatus(count, truncated, ms) {
    let line =
        count === 0 ? text.none : fill(truncated ? text.moreFollow : text.found, 'count', count);
    line += ' · ' + fill(text.ms, 'ms', ms.toFixed(1));
    status.textContent = line;
  }

  // What went wrong, in the page's language: the text of the error's code with its details put
  // in; an error of ours whose code the page lacks says what its status says; an answer that is
  // no error of ours (a proxy's) gives its status; none at all (status 0), that none came.
  function errorMessage(status, statusText, answer) {
    const error = answer && answer.error && typeof answer.error === 'object' ? answer.error : null;
    const own = (code) => Object.prototype.hasOwnProperty.call(errorTexts, code);
    let code = error && typeof error.code === 'string' && own(error.code) ? error.code : null;
    let details = error && error.details && typeof error.details === 'object' ? error.details : {};
    if (!code && error) code = status >= 500 ? 'server_error' : 'bad_request';
    if (!code) {
      code = status ? 'other_answer' : 'no_answer';
      details = {status: statusText ? status + ' ' + statusText : String(status)};
    }
    if (!own(code)) return error && error.message ? String(error.message) : String(status);
    const detail = (whole, name) =>
        Object.prototype.hasOwnProperty.call(details, name) ? String(details[name]) : whole;
    return String(errorTexts[code]).replace(/\{([a-z_]+)\}/g, detail);
  }

  function showError(message) {
    status.textContent = text.failed;
    errorLine.textContent = message;
    errorLine.hidden = false;
    rows.hidden = true;
    more.hidden = true;
    shown = null;
  }

  function clearResults() {
    cancel();
    shown = null;
    status.textContent = text.prompt;
    errorLine.hidden = true;
    errorLine.textContent = '';
    rows.hidden = true;
    rows.tHead.rows[0].replaceChildren();
    rows.tBodies[0].replaceChildren();
    more.hidden = true;
  }

  // A letter as the look-up compares it: upper case, Ё as Е; a letter whose capital is longer
  // (none of the table's code page) stays as it is, so that positions keep.
  function folded(value) {
    let out = '';
    for (const c of value) {
      let upper = c.toUpperCase();
      if (upper.length !== c.length) upper = c;
      out += upper === 'Ё' ? 'Е' : upper;
    }
    return out;
  }

  // Where the criterion's text matched in a value: at its start, or anywhere for the head
  // criterion of the organisations; -1 where it did not.
  function matchAt(value, wanted, anywhere) {
    const fValue = folded(value);
    const fWanted = folded(wanted);
    if (fWanted === '') return -1;
    if (anywhere) return fValue.indexOf(fWanted);
    return fValue.startsWith(fWanted) ? 0 : -1;
  }

  function cellOf(value, marks) {
    const cell = document.createElement('td');
    const shownText = value === null || value === undefined ? '' : String(value);
    for (const mark of marks) {
      const at = matchAt(shownText, mark.value, mark.anywhere);
      if (at < 0) continue;
      // The folding keeps every letter's length, so positions in it are positions in the value.
      const markEl = document.createElement('mark');
      markEl.textContent = shownText.slice(at, at + mark.value.length);
      cell.append(shownText.slice(0, at), markEl, shownText.slice(at + mark.value.length));
      return cell;
    }
    cell.textContent = shownText;
    return cell;
  }

  function columnLabel(which, field) {
    const input = document.getElementById(
        'f-' + (which === 1 ? 'orgs' : 'people') + '-' + field.toLowerCase());
    const label = input && input.closest('label');
    if (label && label.firstChild && label.firstChild.nodeType === Node.TEXT_NODE) {
      return label.firstChild.textContent.trim();
    }
    return field;
  }

  function marksOf(which, criteria) {
    return criteria.map(([name, value], i) => ({
                          field: name.toUpperCase(),
                          value,
                          anywhere: which === 1 && i === 0,
                        }));
  }

  function appendRows(answer) {
    const tbody = rows.tBodies[0];
    const fields = answer.fields || [];
    for (const record of answer.records || []) {
      const tr = document.createElement('tr');
      if (record._record !== undefined) tr.dataset.record = String(record._record);
      if (record._deleted) tr.className = 'deleted';
      for (const field of fields) {
        tr.append(cellOf(record[field], shown.marks.filter((m) => m.field === field)));
      }
      tbody.append(tr);
    }
  }

  function showAnswer(answer, appending) {
    errorLine.hidden = true;
    errorLine.textContent = '';
    if (!appending) {
      const head = rows.tHead.rows[0];
      head.replaceChildren();
      for (const field of answer.fields || []) {
        const th = document.createElement('th');
        th.scope = 'col';
        th.dataset.field = field;
        th.textContent = columnLabel(shown.which, field);
        head.append(th);
      }
      rows.tBodies[0].replaceChildren();
      shown.count = 0;
    }
    appendRows(answer);
    shown.count += answer.count || 0;
    rows.hidden = shown.count === 0;
    showStatus(shown.count, Boolean(answer.truncated), Number(answer.query_ms) || 0);
    if (answer.next !== null && answer.next !== undefined) {
      more.dataset.next = String(answer.next);
      more.href = '/?' + queryOf(shown.which, shown.criteria, [['_next', answer.next]]);
      more.hidden = false;
    } else {
      more.dataset.next = '';
      more.removeAttribute('href');
      more.hidden = true;
    }
  }

  // Runs a look-up (or its next page), cancelling whatever ran before.
  async function lookUp(which, criteria, next) {
    cancel();
    if (criteria.length === 0) {
      clearResults();
      return;
    }
    const number = ++issued;
    const controller = new AbortController();
    current = {controller, number, paging: Boolean(next)};
    const extra = next ? [['_next', next]] : [];
    if (limit && !kept.some(([name]) => name === '_limit')) extra.unshift(['_limit', limit]);
    const url = '/api/lookup?' + queryOf(which, criteria, extra);
    results.setAttribute('aria-busy', 'true');
    busyTimer = window.setTimeout(() => {
      if (current && current.number === number) status.textContent = text.searching;
    }, BusyShownAfter);
    let answer;
    let failed = null;
    try {
      const response = await fetch(url, {
        signal: controller.signal,
        headers: {Accept: 'application/json'},
        credentials: 'same-origin',
      });
      answer = await response.json().catch(() => null);
      if (!response.ok || !answer) {
        failed = errorMessage(response.status, response.statusText, answer);
      }
    } catch (problem) {
      if (problem && problem.name === 'AbortError') return;
      failed = errorMessage(0, '', null);
    }
    if (number !== issued) return;
    window.clearTimeout(busyTimer);
    current = null;
    results.removeAttribute('aria-busy');
    if (failed !== null) {
      showError(failed);
      return;
    }
    if (!next) shown = {which, criteria, marks: marksOf(which, criteria), count: 0};
    showAnswer(answer, Boolean(next));
  }

  function lookUpForm(settle) {
    const which = mode();
    const criteria = criteriaOf(which);
    recordAddress(which, criteria, settle);
    lookUp(which, criteria, null);
  }

  // The rows the server rendered with the page belong to the form's look-up: "more" goes on
  // from them.
  function adoptRendered() {
    const which = mode();
    const criteria = criteriaOf(which);
    if (criteria.length === 0) return;
    shown = {
      which,
      criteria,
      marks: marksOf(which, criteria),
      count: rows.tBodies[0].rows.length,
    };
  }

  form.addEventListener('input', (event) => {
    if (!event.target.matches('input[type="search"]')) return;
    window.clearTimeout(typingTimer);
    typingTimer = window.setTimeout(() => {
      typingTimer = 0;
      lookUpForm(false);
    }, TypingPause);
  });

  // Enter: at once, and the look-up is a settled one.
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    lookUpForm(true);
  });

  form.addEventListener('keydown', (event) => {
    // Escape empties the field (a search field does so by itself where the browser has it).
    if (event.key === 'Escape' && event.target.matches('input') && event.target.value !== '') {
      event.preventDefault();
      event.target.value = '';
      event.target.dispatchEvent(new Event('input', {bubbles: true}));
    }
  });

  modeLinks.forEach((link, which) => {
    link.addEventListener('click', (event) => {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) {
        return;
      }
      event.preventDefault();
      if (which === mode()) return;
      setMode(which);
      const criteria = criteriaOf(which);
      const address = addressOf(which, criteria);
      window.history.pushState(stateOf(which, true), '', address);
      const first = inputsOf(which)[0];
      if (first) first.focus();
      lookUp(which, criteria, null);
    });
  });

  more.addEventListener('click', (event) => {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) {
      return;
    }
    if (!shown || !more.dataset.next) return;
    event.preventDefault();
    // The rows on show are about to give way to those of the letters just typed.
    if (typingTimer || (current && !current.paging)) return;
    const before = shown.count;
    lookUp(shown.which, shown.criteria, more.dataset.next).then(() => {
      // The keyboard stays on "more" while there is more; at the end it goes to the first row
      // that came in, through the results section.
      if (more.hidden && shown && shown.count > before) results.focus();
    });
  });

  // "/" anywhere outside a field goes to the first field, as on many search pages.
  document.addEventListener('keydown', (event) => {
    if (event.key !== '/' || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target.matches && target.matches('input, textarea, select, [contenteditable]')) return;
    const first = inputsOf(mode())[0];
    if (first) {
      event.preventDefault();
      first.focus();
    }
  });

  // Back and forward: the form as the entry left it, and its look-up run again on the live
  // tables. An entry of no state of ours (opened from elsewhere) is read from its address by the
  // server.
  window.addEventListener('popstate', (event) => {
    const state = event.state;
    if (!state || !state.telq) {
      window.location.reload();
      return;
    }
    cancel();
    setMode(state.org);
    for (const input of inputsOf(state.org)) input.value = state.values[input.name] || '';
    // The entry is a settled one now: typing from here opens a new entry after it.
    if (!state.committed) window.history.replaceState({...state, committed: true}, '');
    lookUp(state.org, criteriaOf(state.org), null);
  });

  adoptRendered();
  window.history.replaceState(stateOf(mode(), true), '');
})();
