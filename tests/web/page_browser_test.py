"""The page of telq-web in a real browser: Debian's Chromium, headless, driven through chromedriver,
against the real program on a small table of its own. Typing letter by letter (also with the
answer for an earlier prefix held back), the switch to the organisations, "more" to the end, an
error of the API in the page, the page without script, the address bar, the keyboard alone; a
screenshot of each state in the build folder; no request of the page goes anywhere but the
server.

    page_browser_test.py TELQ_WEB SCREENSHOT_DIR [unittest arguments]"""

import json
import os
import re
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_harness as harness  # noqa: E402

harness.skip_unless([harness.CHROMIUM, harness.CHROMEDRIVER,
                     '/usr/lib/python3/dist-packages/selenium'],
                    'the page is tested in Chromium through chromedriver and Selenium')
harness.end_after(540)

from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PROGRAM = SHOTS = None

# The subscribers' table lacks the apartment (KWT), so that the form's field for it asks the API
# for a field the table does not have.
PEOPLE_FIELDS = [('FAM', 20), ('IMA', 15), ('OTH', 18), ('TEL', 9), ('ADR', 30), ('DOM', 6)]
SURNAMES = [
    'ИВАНОВ', 'ПЕТРОВ', 'ИВАНОВА', 'ИВАШКИН', 'ИВАНОВСКИЙ', 'ИЛЬИН', 'ИВАНЦОВ', 'ПЕТРОВА',
    'ИВАНОВ', 'СЕМЁНОВ', 'ИВАНИЩЕВ', 'ПЕТРОВ-ИВАНОВ', 'ИВАНОВА', 'ИВАЩЕНКО', 'ИВАНОВ',
    'СЕМЕНОВА', 'ИВАНКОВ', 'ИВАНОВА', 'СИДОРОВ', 'ИВАНОВ', 'ИВАНЮК', 'ИВАНОВ', 'КУЗНЕЦОВ',
]
NAMES = ['ИВАН', 'ПЁТР', 'МАРИЯ', 'ОЛЕГ', 'АННА', 'СЕРГЕЙ', 'ИРИНА', 'ЮРИЙ']
PEOPLE = [(surname, NAMES[i % len(NAMES)], 'ИВАНОВИЧ' if i % 2 else 'ПЕТРОВНА',
           '2-%02d-%02d' % (i, 3 * i % 100), 'УЛ.САДОВАЯ' if i % 3 else 'ПР.МИРА', str(i + 1))
          for i, surname in enumerate(SURNAMES)]
# One more ИВАНОВ, deleted: never listed.
PEOPLE.append(('ИВАНОВ', 'УДАЛЁН', 'УДАЛЁНОВИЧ', '0-00-00', 'УЛ.ЛЕСНАЯ', '1'))
PEOPLE_DELETED = {len(PEOPLE) - 1}

ORG_FIELDS = [('NAZ', 40), ('ADR', 30), ('DOM', 6), ('TEL', 9)]
ORGS = [('УЗЕЛ СВЯЗИ', 'УЛ.САДОВАЯ', '90', '2-00-01'),
        ('БОЛЬНИЦА N1', 'УЛ.МИРА', '5', '2-00-02'),
        ('СПРАВОЧНАЯ СЛУЖБА СВЯЗИ', 'ПР.ЮНОСТИ', '3', '2-00-03'),
        ('ШКОЛА N5', 'УЛ.ЛЕСНАЯ', '12', '2-00-04'),
        ('ОТДЕЛЕНИЕ СВЯЗИ N24', 'УЛ.ЖЕЛЕЗНОДОРОЖНАЯ', '61', '2-00-05')]

# How long the proxy holds an answer back: well past the page's pause after a keystroke and the
# answers that come after it.
HELD_SECONDS = 4
WAIT = 15


# The error of a look-up by the apartment, which the table lacks, as the Russian page says it.
UNKNOWN_KWT_RU = 'В таблице ATS_DOM.DBF нет поля «kwt» (её поля: FAM, IMA, OTH, TEL, ADR, DOM)'


def folded(text):
    return text.upper().replace('Ё', 'Е')


def people_starting(prefix):
    """The record numbers (from 1) of the live subscribers whose surname starts with prefix."""
    return [i + 1 for i, record in enumerate(PEOPLE)
            if i not in PEOPLE_DELETED and folded(record[0]).startswith(folded(prefix))]


def orgs_holding(text):
    return [i + 1 for i, record in enumerate(ORGS) if folded(text) in folded(record[0])]


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory(prefix='telq-web-page-')
        harness.write_table(os.path.join(cls.directory.name, 'ATS_DOM.DBF'), PEOPLE_FIELDS,
                            PEOPLE, PEOPLE_DELETED)
        harness.write_table(os.path.join(cls.directory.name, 'ATS_ORG.DBF'), ORG_FIELDS, ORGS)
        cls.server = harness.TelqWeb(PROGRAM, cls.directory.name, workers=2)
        cls.proxy = None
        cls.driver = harness.chromium()
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        if cls.proxy:
            cls.proxy.stop()
        cls.server.stop()
        cls.directory.cleanup()

    def setUp(self):
        self.origins = {self.server.origin}
        self.shot = 0
        # Each test begins on a blank page, its log of the network empty.
        self.driver.get('about:blank')
        self.driver.get_log('performance')

    def tearDown(self):
        self.assert_nothing_leaves(self.driver)

    # --- what the page shows ---

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shown(self):
        """The record numbers of the rows on show; None while the table is hidden."""
        return self.js("""
            const rows = document.getElementById('rows');
            if (rows.hidden) return null;
            return Array.from(rows.tBodies[0].rows, (tr) => Number(tr.dataset.record));""")

    def text(self, element_id):
        return self.js('return document.getElementById(arguments[0]).textContent;', element_id)

    def hidden(self, element_id):
        return self.js('return document.getElementById(arguments[0]).hidden;', element_id)

    def page_text(self, name):
        """A text of the page in its language, from the body's data attributes."""
        return self.js('return document.body.dataset[arguments[0]];', name)

    def status_for(self, count, truncated):
        if count == 0:
            return self.page_text('none')
        return self.page_text('moreFollow' if truncated else 'found').replace('{count}',
                                                                              str(count))

    def address(self):
        parts = urllib.parse.urlsplit(self.driver.current_url)
        return parts.path, urllib.parse.parse_qsl(parts.query)

    def wait_until(self, condition, what, timeout=WAIT):
        try:
            WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
                lambda _: condition())
        except TimeoutException:
            self.fail('%s: not within %d s (rows %s, status %r, error %r)' % (
                what, timeout, self.shown(), self.text('status'), self.text('error')))

    def wait_for_rows(self, expected, what):
        self.wait_until(lambda: self.shown() == expected, what)

    def marks(self):
        """(text before, marked, after) of each value with a mark, by row."""
        return [tuple(m) for m in self.js("""
            return Array.from(document.querySelectorAll('#rows tbody td mark'), (mark) => {
              const cell = mark.parentElement;
              const before = cell.textContent.slice(0, cell.textContent.indexOf(mark.textContent));
              return [cell.cellIndex, before, mark.textContent,
                      cell.textContent.slice(before.length + mark.textContent.length)];
            });""")]

    def type_slowly(self, element, letters, pauses):
        for letter, pause in zip(letters, pauses):
            element.send_keys(letter)
            time.sleep(pause)

    def field(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def screenshot(self, name):
        self.shot += 1
        path = os.path.join(SHOTS, '%s-%d-%s.png' % (self.id().rsplit('.', 1)[-1], self.shot,
                                                     name))
        self.driver.save_screenshot(path)

    def api(self, params):
        status, _, body = self.server.get('/api/lookup?' + harness.query_of(params))
        self.assertEqual(status, 200, body)
        return [record['_record'] for record in json.loads(body)['records']]

    def open(self, target, origin=None):
        self.driver.get((origin or self.server.origin) + target)
        self.wait_until(lambda: self.js(
            "return document.documentElement.classList.contains('has-script')"),
            'the script has started')

    # --- the network ---

    def assert_nothing_leaves(self, driver):
        """Every request the browser made went to the page's own server."""
        sent = []
        for entry in driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                sent.append(message['params']['request']['url'])
        for url in sent:
            parts = urllib.parse.urlsplit(url)
            self.assertIn('%s://%s' % (parts.scheme, parts.netloc), self.origins,
                          'the page asked %s' % url)
        for name in driver.execute_script(
                "return performance.getEntriesByType('resource').map((e) => e.name);") or []:
            parts = urllib.parse.urlsplit(name)
            self.assertIn('%s://%s' % (parts.scheme, parts.netloc), self.origins, name)
        if driver is self.driver:
            for entry in driver.get_log('browser'):
                self.assertNotIn('Content Security Policy', entry['message'])

    # --- the tests ---

    def test_typing_shows_the_rows_of_the_last_letters_typed(self):
        self.open('/')
        surname = self.field('f-people-fam')
        # Pauses shorter and longer than the page's, so that some prefixes are asked and some
        # are typed over before they are.
        self.type_slowly(surname, 'иванов', [0.02, 0.4, 0.05, 0.3, 0.01, 0.0])
        expected = people_starting('иванов')
        self.assertEqual(expected, self.api([('fam', 'иванов'), ('_limit', 1000)]))
        self.wait_for_rows(expected, 'the rows of ИВАНОВ')
        self.assertEqual(self.text('status').split(' · ')[0], self.status_for(len(expected), False))
        self.assertRegex(self.text('status'), r' · \d+\.\d ')
        self.assertEqual(self.address(), ('/', [('fam', 'иванов')]))
        for cell, before, marked, after in self.marks():
            self.assertEqual((cell, before, marked), (0, '', 'ИВАНОВ'))
        self.assertEqual(len(self.marks()), len(expected))
        self.screenshot('ivanov')

        # Letters taken back: the rows of the shorter prefix.
        surname.send_keys(Keys.BACKSPACE, Keys.BACKSPACE, Keys.BACKSPACE)
        self.wait_for_rows(people_starting('ива'), 'the rows of ИВА')
        self.assertEqual(self.address(), ('/', [('fam', 'ива')]))

        # Ё and Е are one letter to the look-up, and the mark covers the stored letters.
        surname.send_keys(Keys.CONTROL, 'a')
        self.type_slowly(surname, 'семен', [0.03] * 5)
        self.wait_for_rows(people_starting('семен'), 'the rows of СЕМЕН')
        self.assertEqual(sorted(m[2] for m in self.marks()), sorted(['СЕМЕН', 'СЕМЁН']))

        # A second criterion narrows them, and its values are marked too.
        self.field('f-people-ima').send_keys('п')
        self.wait_for_rows([i for i in people_starting('семен') if PEOPLE[i - 1][1][0] == 'П'],
                           'СЕМЕН and П')
        self.assertEqual(sorted((m[0], m[2]) for m in self.marks()), [(0, 'СЕМЁН'), (1, 'П')])
        self.assertEqual(self.address(), ('/', [('fam', 'семен'), ('ima', 'п')]))

        # Every field emptied: no look-up, the prompt again.
        self.field('f-people-ima').send_keys(Keys.BACKSPACE)
        surname.send_keys(Keys.CONTROL, 'a', Keys.BACKSPACE)
        self.wait_until(lambda: self.shown() is None and
                        self.text('status') == self.page_text('prompt'), 'the prompt')
        self.assertEqual(self.address(), ('/', []))
        self.screenshot('emptied')

    def test_a_late_answer_for_an_earlier_prefix_never_covers_a_newer_one(self):
        def hold(path, params):
            return path == '/api/lookup' and folded(dict(params).get('fam', '')) == 'ИВ'

        proxy = type(self).proxy = harness.HoldingProxy(self.server.port, hold, HELD_SECONDS)
        self.origins = {proxy.origin}
        self.open('/', proxy.origin)
        surname = self.field('f-people-fam')
        surname.send_keys('и', 'в')
        self.wait_until(lambda: any(r['held'] for r in proxy.requests()),
                        'the look-up of ИВ asked')
        held_since = time.monotonic()
        # While it is held, the page says that the look-up is under way.
        self.wait_until(lambda: self.text('status') == self.page_text('searching'),
                        'the look-up told under way')
        self.assertEqual(self.js("return document.getElementById('results').ariaBusy"), 'true')
        self.type_slowly(surname, 'ан', [0.05, 0.0])
        expected = people_starting('иван')
        self.wait_for_rows(expected, 'the rows of ИВАН')
        # The held answer would have come by now; the rows are still those of ИВАН.
        time.sleep(max(0, held_since + HELD_SECONDS + 1 - time.monotonic()))
        self.assertEqual(self.shown(), expected)
        self.assertEqual(self.text('status').split(' · ')[0], self.status_for(len(expected), False))
        self.assertEqual(self.address(), ('/', [('fam', 'иван')]))
        held = [r for r in proxy.requests() if r['held']]
        self.assertEqual(len(held), 1, proxy.requests())
        # The page gave the earlier request up: the browser closed its connection.
        self.assertTrue(held[0]['abandoned'], 'the look-up of ИВ was not cancelled')
        self.screenshot('newest-kept')

    def test_the_switch_to_the_organisations_and_back(self):
        self.open('/')
        self.field('f-people-fam').send_keys('иван')
        self.wait_for_rows(people_starting('иван'), 'the rows of ИВАН')
        self.field('mode-orgs').click()
        self.wait_until(lambda: self.field('f-orgs-naz').is_displayed(), 'the organisations')
        self.assertFalse(self.field('f-people-fam').is_displayed())
        self.assertEqual(self.field('mode-orgs').get_attribute('aria-current'), 'page')
        self.assertIsNone(self.field('mode-people').get_attribute('aria-current'))
        self.assertEqual(self.js("return document.getElementById('org').value"), '1')
        self.assertEqual(self.address(), ('/', [('_org', '1')]))
        self.assertTrue(self.js("return document.activeElement.id") == 'f-orgs-naz')
        self.field('f-orgs-naz').send_keys('связ')
        expected = orgs_holding('связ')
        self.wait_for_rows(expected, 'the organisations of СВЯЗ')
        self.assertEqual(expected, self.api([('naz', 'связ'), ('_org', '1')]))
        # The name's text anywhere in it, marked where it stands.
        self.assertEqual(sorted(self.marks()), sorted(
            (0, ORGS[i - 1][0][:folded(ORGS[i - 1][0]).index('СВЯЗ')], 'СВЯЗ',
             ORGS[i - 1][0][folded(ORGS[i - 1][0]).index('СВЯЗ') + 4:]) for i in expected))
        # The columns are named as the organisations' fields are.
        labels = self.js("""return Array.from(document.querySelectorAll('#criteria-orgs label'),
                                              (l) => l.firstChild.textContent.trim());""")
        columns = self.js("""return Array.from(document.querySelectorAll('#rows thead th'),
                                               (th) => th.textContent);""")
        self.assertEqual(columns, labels)
        self.assertEqual(self.address(), ('/', [('naz', 'связ'), ('_org', '1')]))
        self.screenshot('organisations')

        # Back to the subscribers: their field as it was and its rows.
        self.field('mode-people').click()
        self.wait_for_rows(people_starting('иван'), 'the subscribers again')
        self.assertEqual(self.field('f-people-fam').get_attribute('value'), 'иван')
        self.assertFalse(self.field('f-orgs-naz').is_displayed())
        self.assertEqual(self.address(), ('/', [('fam', 'иван')]))
        # And back in history to the organisations.
        self.driver.back()
        self.wait_for_rows(expected, 'the organisations after back')
        self.assertTrue(self.field('f-orgs-naz').is_displayed())

    def test_more_to_the_end(self):
        self.open('/?_limit=5')
        self.field('f-people-fam').send_keys('иван')
        expected = people_starting('иван')
        self.assertGreater(len(expected), 10)
        self.wait_for_rows(expected[:5], 'the first page')
        self.assertEqual(self.text('status').split(' · ')[0], self.status_for(5, True))
        self.assertFalse(self.hidden('more'))
        self.assertEqual(self.address(), ('/', [('fam', 'иван'), ('_limit', '5')]))
        # The link itself leads to the next page as the server renders it (a new tab, say).
        more = urllib.parse.urlsplit(self.field('more').get_attribute('href'))
        self.assertEqual(urllib.parse.parse_qsl(more.query), [
            ('fam', 'иван'), ('_limit', '5'), ('_next', self.field('more').get_attribute(
                'data-next'))])
        self.assertEqual(self.field('more').get_attribute('data-next'), str(expected[4]))
        self.screenshot('first-page')
        pages = 1
        while not self.hidden('more'):
            count = len(self.shown())
            self.field('more').click()
            self.wait_until(lambda: len(self.shown() or []) > count, 'the next page')
            pages += 1
            self.assertLessEqual(pages, 10)
        self.assertEqual(self.shown(), expected)
        self.assertEqual(pages, (len(expected) + 4) // 5)
        self.assertEqual(self.text('status').split(' · ')[0],
                         self.status_for(len(expected), False))
        # The address is the look-up's, not one of its pages.
        self.assertEqual(self.address(), ('/', [('fam', 'иван'), ('_limit', '5')]))
        self.screenshot('last-page')

        # The same from the first page as the server rendered it, opened from the address.
        self.open('/?' + harness.query_of([('fam', 'иван'), ('_limit', 5)]))
        self.assertEqual(self.shown(), expected[:5])
        for _ in range(10):
            if self.hidden('more'):
                break
            count = len(self.shown())
            self.field('more').click()
            self.wait_until(lambda: len(self.shown() or []) > count, 'the next page')
        self.assertEqual(self.shown(), expected)
        self.assertEqual(self.text('status').split(' · ')[0],
                         self.status_for(len(expected), False))
        self.assertEqual(self.address(), ('/', [('fam', 'иван'), ('_limit', '5')]))

        # "More" pressed just after a letter is typed: the rows that follow are those of the
        # letters typed, never the next page of the look-up they replace.
        self.open('/?' + harness.query_of([('fam', 'иван'), ('_limit', 5)]))
        self.field('f-people-fam').send_keys('о')
        self.field('more').click()
        typed = people_starting('ивано')
        self.assertGreater(len(typed), 5)
        self.wait_until(lambda: self.shown() in (typed[:5], typed[:10]), 'the rows of ИВАНО')
        time.sleep(0.5)
        self.assertIn(self.shown(), (typed[:5], typed[:10]))
        self.assertEqual(folded(dict(self.address()[1])['fam']), 'ИВАНО')

    def test_an_error_of_the_api_is_shown_in_the_page(self):
        self.open('/')
        self.assertTrue(self.hidden('error'))
        self.field('f-people-kwt').send_keys('1')
        self.wait_until(lambda: not self.hidden('error'), 'the error shown')
        # In the page's language, with what the server named put in.
        self.assertEqual(self.text('error'), UNKNOWN_KWT_RU)
        self.assertEqual(self.text('status'), self.page_text('failed'))
        self.assertIsNone(self.shown())
        self.assertTrue(self.hidden('more'))
        self.screenshot('unknown-field')
        # A look-up that the table can answer takes the error away.
        self.field('f-people-kwt').send_keys(Keys.BACKSPACE)
        self.field('f-people-fam').send_keys('петров')
        self.wait_for_rows(people_starting('петров'), 'the rows of ПЕТРОВ')
        self.assertTrue(self.hidden('error'))
        # A letter the tables cannot hold.
        self.field('f-people-fam').send_keys('€')
        self.wait_until(lambda: not self.hidden('error'), 'the error of €')
        self.assertEqual(self.text('error'),
                         'В «петров€» есть знак, которого не может быть в справочнике: «€»')

    def test_the_address_restores_a_look_up(self):
        # Opened from an address (a bookmark, a link): the look-up is there, its field filled.
        self.open('/?' + harness.query_of([('фам', 'петров')]))
        first = people_starting('петров')
        self.assertEqual(self.shown(), first)
        # As typed, not as compared.
        self.assertEqual(self.field('f-people-fam').get_attribute('value'), 'петров')
        surname = self.field('f-people-fam')
        surname.send_keys(Keys.CONTROL, 'a', Keys.BACKSPACE)
        self.type_slowly(surname, 'ива', [0.03] * 3)
        second = people_starting('ива')
        self.wait_for_rows(second, 'the rows of ИВА')
        surname.send_keys(Keys.ENTER)
        self.type_slowly(surname, 'ш', [0.03])
        third = people_starting('иваш')
        self.wait_for_rows(third, 'the rows of ИВАШ')
        self.assertEqual(self.address(), ('/', [('fam', 'иваш')]))
        self.screenshot('typed')

        self.driver.back()
        self.wait_for_rows(second, 'back to ИВА')
        self.assertEqual(self.address(), ('/', [('fam', 'ива')]))
        self.assertEqual(surname.get_attribute('value'), 'ива')
        self.driver.back()
        self.wait_for_rows(first, 'back to ПЕТРОВ')
        self.assertEqual(surname.get_attribute('value'), 'петров')
        self.screenshot('back')
        self.driver.forward()
        self.wait_for_rows(second, 'forward to ИВА')
        self.driver.forward()
        self.wait_for_rows(third, 'forward to ИВАШ')
        self.assertEqual(surname.get_attribute('value'), 'иваш')

        # The address as it stands, opened anew: the same look-up.
        self.open(self.driver.current_url.split(self.server.origin, 1)[1])
        self.assertEqual(self.shown(), third)
        self.assertEqual(self.field('f-people-fam').get_attribute('value'), 'иваш')
        self.open('/?' + harness.query_of([('naz', 'связ'), ('_org', '1')]))
        self.assertEqual(self.shown(), orgs_holding('связ'))
        self.assertTrue(self.field('f-orgs-naz').is_displayed())
        self.screenshot('reopened')

    def test_the_keyboard_alone(self):
        self.open('/?_limit=5')

        def press(*what):
            ActionChains(self.driver).send_keys(*what).perform()

        def back_tab():
            ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(
                Keys.SHIFT).perform()

        def focused():
            return self.js('return document.activeElement.id || document.activeElement.className')

        # Tab goes to the skip link, then the switch.
        press(Keys.TAB)
        self.assertEqual(focused(), 'skip')
        press(Keys.TAB, Keys.TAB)
        self.assertEqual(focused(), 'mode-orgs')
        press(Keys.ENTER)
        self.wait_until(lambda: focused() == 'f-orgs-naz', 'the organisations name focused')
        press('связ')
        self.wait_for_rows(orgs_holding('связ'), 'the organisations of СВЯЗ')
        self.screenshot('organisations')
        # Escape empties the field: no look-up, the prompt.
        press(Keys.ESCAPE)
        self.wait_until(lambda: self.shown() is None, 'the results gone')
        self.assertEqual(self.field('f-orgs-naz').get_attribute('value'), '')
        self.assertEqual(self.text('status'), self.page_text('prompt'))
        # Back to the subscribers by Shift+Tab and Enter; "/" finds the first field.
        back_tab()
        self.assertEqual(focused(), 'mode-orgs')
        back_tab()
        self.assertEqual(focused(), 'mode-people')
        press(Keys.ENTER)
        self.wait_until(lambda: focused() == 'f-people-fam', 'the surname focused')
        back_tab()
        press('/')
        self.assertEqual(focused(), 'f-people-fam')
        # Enter looks up at once, without the pause.
        press('иван', Keys.ENTER)
        expected = people_starting('иван')
        self.wait_for_rows(expected[:5], 'the first page')
        # Tab on to "more", Enter for each page; at the end the focus goes to the results.
        for _ in range(12):
            if focused() == 'more':
                break
            press(Keys.TAB)
        self.assertEqual(focused(), 'more')
        self.screenshot('more-focused')
        for _ in range(5):
            if self.hidden('more'):
                break
            count = len(self.shown())
            press(Keys.ENTER)
            self.wait_until(lambda: len(self.shown() or []) > count, 'the next page')
        self.assertEqual(self.shown(), expected)
        self.wait_until(lambda: focused() == 'results', 'the results focused')
        self.screenshot('all-pages')

    def test_a_phone_s_width_in_english(self):
        driver = harness.chromium(phone=True, language='en-GB,en;q=0.9,ru;q=0.5')
        try:
            driver.get_log('performance')
            driver.get(self.server.origin + '/?' + harness.query_of([('fam', 'иван')]))
            WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
                "return document.documentElement.classList.contains('has-script')"))
            self.assertEqual(driver.execute_script('return window.innerWidth'), 390)
            # The page itself never scrolls sideways; the table of rows may, in its own box.
            self.assertLessEqual(driver.execute_script(
                'return document.documentElement.scrollWidth'), 390)
            for name in ('f-people-fam', 'f-people-ima', 'mode-orgs', 'status'):
                box = driver.find_element(By.ID, name).rect
                self.assertLessEqual(box['x'] + box['width'], 390, name)
            driver.find_element(By.ID, 'f-people-fam').send_keys('о')
            WebDriverWait(driver, WAIT).until(
                lambda d: 'fam=' in d.current_url and 'ивано' in urllib.parse.unquote(
                    d.current_url).lower())
            WebDriverWait(driver, WAIT).until(lambda d: len(d.find_elements(
                By.CSS_SELECTOR, '#rows tbody tr')) == len(people_starting('ивано')))
            # The script speaks the page's language: its texts are the page's own.
            self.assertEqual(driver.execute_script('return document.documentElement.lang'), 'en')
            self.assertEqual(
                driver.find_element(By.ID, 'status').text.split(' · ')[0],
                driver.execute_script('return document.body.dataset.found').replace(
                    '{count}', str(len(people_starting('ивано')))))
            ms = driver.execute_script('return document.body.dataset.ms')
            self.assertRegex(driver.find_element(By.ID, 'status').text,
                             ' · ' + re.escape(ms).replace(re.escape('{ms}'), r'\d+\.\d') + '$')
            self.shot += 1
            driver.save_screenshot(os.path.join(
                SHOTS, 'test_a_phone_s_width_in_english-%d-rows.png' % self.shot))
            # An error in English too.
            driver.find_element(By.ID, 'f-people-kwt').send_keys('1')
            WebDriverWait(driver, WAIT).until(
                lambda d: d.find_element(By.ID, 'error').is_displayed())
            self.assertEqual(driver.find_element(By.ID, 'error').text,
                             "ATS_DOM.DBF has no field 'kwt' (its fields: FAM, IMA, OTH, TEL, ADR, "
                             "DOM)")
            self.shot += 1
            driver.save_screenshot(os.path.join(
                SHOTS, 'test_a_phone_s_width_in_english-%d-error.png' % self.shot))
            self.assert_nothing_leaves(driver)
        finally:
            driver.quit()

    def test_the_page_without_script(self):
        driver = harness.chromium(javascript=False)
        try:
            driver.get_log('performance')

            def rows():
                return [int(tr.get_attribute('data-record'))
                        for tr in driver.find_elements(By.CSS_SELECTOR, '#rows tbody tr')]

            def shoot(name):
                self.shot += 1
                driver.save_screenshot(os.path.join(
                    SHOTS, 'test_the_page_without_script-%d-%s.png' % (self.shot, name)))

            driver.get(self.server.origin + '/')
            self.assertFalse(driver.execute_script(
                "return document.documentElement.classList.contains('has-script')"))
            driver.find_element(By.ID, 'f-people-fam').send_keys('иван', Keys.ENTER)
            WebDriverWait(driver, WAIT).until(lambda d: 'fam=' in d.current_url)
            self.assertEqual(rows(), people_starting('иван'))
            marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, '#rows tbody mark')]
            self.assertEqual(marks, ['ИВАН'] * len(people_starting('иван')))
            self.assertEqual(
                driver.find_element(By.ID, 'f-people-fam').get_attribute('value'), 'иван')
            shoot('submitted')

            # Pages by the "more" link.
            driver.get(self.server.origin + '/?' + harness.query_of([('fam', 'иван'),
                                                                     ('_limit', 5)]))
            seen = rows()
            for _ in range(5):
                links = [a for a in driver.find_elements(By.ID, 'more') if a.is_displayed()]
                if not links:
                    break
                links[0].click()
                WebDriverWait(driver, WAIT).until(lambda d: '_next=' in d.current_url)
                seen += rows()
            self.assertEqual(seen, people_starting('иван'))
            shoot('last-page')

            # The switch is a link; the organisations' form is sent as it is.
            driver.find_element(By.ID, 'mode-orgs').click()
            WebDriverWait(driver, WAIT).until(
                lambda d: d.find_element(By.ID, 'f-orgs-naz').is_displayed())
            driver.find_element(By.ID, 'f-orgs-naz').send_keys('связ', Keys.ENTER)
            WebDriverWait(driver, WAIT).until(lambda d: 'naz=' in d.current_url)
            self.assertEqual(rows(), orgs_holding('связ'))
            shoot('organisations')

            # The server's error in the page.
            driver.get(self.server.origin + '/')
            driver.find_element(By.ID, 'f-people-kwt').send_keys('1', Keys.ENTER)
            WebDriverWait(driver, WAIT).until(lambda d: 'kwt=' in d.current_url)
            error = driver.find_element(By.ID, 'error')
            self.assertTrue(error.is_displayed())
            self.assertEqual(error.text, UNKNOWN_KWT_RU)
            shoot('unknown-field')
            self.assert_nothing_leaves(driver)
        finally:
            driver.quit()


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, SHOTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
