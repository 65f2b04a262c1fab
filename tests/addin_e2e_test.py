"""The built add-in, loaded and called through tavenor-host the way the platform does it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import VERSION, WINE_RUN, native, run_host  # noqa: E402

METHODS = [  # number: English name, Russian name, parameter count
    ("GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", 0),
    ("GetVersion", "ПолучитьНомерВерсии", 0),
    ("GetDescription", "ПолучитьОписание", 1),
    ("GetParameters", "ПолучитьПараметры", 1),
    ("GetAdditionalActions", "ПолучитьДополнительныеДействия", 1),
    ("SetParameter", "УстановитьПараметр", 2),
    ("Connect", "Подключить", 1),
    ("Disconnect", "Отключить", 1),
    ("GetLastError", "ПолучитьОшибку", 1),
    ("DeviceTest", "ТестУстройства", 2),
    ("DoAdditionalAction", "ВыполнитьДополнительноеДействие", 1),
    ("PrintSlipOnTerminal", "ПечатьКвитанцийНаТерминале", 0),
    ("PayByCard", "ОплатитьПлатежнойКартой", 7),
    ("RefundByCard", "ВернутьПлатежПоПлатежнойКарте", 7),
    ("CancelByCard", "ОтменитьПлатежПоПлатежнойКарте", 7),
    ("EmergencyCancel", "АварийнаяОтменаОперации", 1),
    ("PreauthByCard", "ПреавторизацияПоПлатежнойКарте", 7),
    ("CancelPreauth", "ОтменитьПреавторизациюПоПлатежнойКарте", 7),
    ("CompletePreauth", "ЗавершитьПреавторизациюПоПлатежнойКарте", 7),
    ("Settlement", "ИтогиДняПоКартам", 2),
]

DESCRIPTION = (
    '<?xml version="1.0" encoding="UTF-8"?><DriverDescription Name="Smart POS (эквайринговый терминал)" '
    'Description="Эквайринговый терминал Smart POS по сети (REST API). Оплата, возврат, отмена." '
    f'EquipmentType="POSTerminal" IntegrationComponent="false" MainDriverInstalled="true" DriverVersion="{VERSION}" '
    f'IntegrationComponentVersion="{VERSION}" DownloadURL="" LogIsEnabled="true" LogPath=""/>'
)
PARAMETERS = "<the parameter page>"  # stands for parameters(...) of the session's own data folder


def parameters(data):
    """The parameter page of a session whose TAVENOR_DATA is data: it names that folder's logs. The
    group "Терминал" is the page as the platform has always been given it, byte for byte."""
    separator = "\\" if WINE_RUN else "/"
    return (
        '<?xml version="1.0" encoding="UTF-8"?><Settings><Page Caption="Параметры"><Group Caption="Терминал">'
        '<Parameter Name="Address" Caption="Адрес терминала (IP-адрес)" TypeValue="String" DefaultValue="" '
        'Description="Например 192.168.1.66. Порт 8080 и протокол определяются автоматически."/>'
        '<Parameter Name="CashName" Caption="Имя кассы (необязательно)" TypeValue="String" DefaultValue="" '
        'Description="Под этим именем касса регистрируется на терминале. Пусто — по имени компьютера."/>'
        '<Parameter Name="LogEnabled" Caption="Вести журнал" TypeValue="Boolean" DefaultValue="true" '
        f'Description="Журнал лежит в {native(data)}{separator}logs"/></Group>'
        + TUNING
        + '</Page></Settings>'
    )


def tuning_parameter(name, caption, default, low, high, description):
    return (f'<Parameter Name="{name}" Caption="{caption}" TypeValue="Number" DefaultValue="{default}" '
            f'Description="{description} От {low} до {high}, по умолчанию {default}."/>')


# The settings a desk leaves at their defaults unless support says otherwise, in their own group.
TUNING = (
    '<Group Caption="Дополнительно">'
    + tuning_parameter("PollIntervalMs", "Интервал опроса терминала, мс", 1000, 1, 10000,
                       "Пауза перед каждым запросом состояния, пока терминал проводит операцию.")
    + tuning_parameter("RegisterTimeoutSec", "Время на регистрацию кассы, с", 180, 1, 600,
                       "Сколько ждать, пока регистрацию кассы разрешат на экране терминала.")
    + tuning_parameter("OperationTimeoutSec", "Время на операцию, с", 300, 1, 900,
                       "Сколько ждать окончания оплаты или возврата на терминале.")
    + tuning_parameter("ConnectTimeoutSec", "Время на соединение, с", 5, 1, 60,
                       "Сколько ждать соединения с терминалом при каждом запросе.")
    + tuning_parameter("RequestTimeoutSec", "Время на ответ, с", 15, 1, 120,
                       "Сколько ждать отправки запроса и ответа терминала.")
    + tuning_parameter("LostLinkLimit", "Допустимые сбои связи", 20, 1, 1000,
                       "Сколько неудачных запросов состояния терпеть, пока идёт операция; "
                       "после этого касса сообщает о потере связи.")
    + tuning_parameter("LogRetentionDays", "Хранить журнал, дней", 30, 1, 3650,
                       "Файлы журнала старше этого срока удаляются.")
    + '</Group>'
)


def substitute(value, page):
    if value == PARAMETERS:
        return page
    if isinstance(value, dict):
        return {k: substitute(v, page) for k, v in value.items()}
    if isinstance(value, list):
        return [substitute(v, page) for v in value]
    return value


NO_ADDRESS = "Не указан адрес терминала в настройках драйвера."
NO_ACTIONS = "У драйвера нет дополнительных действий."
NO_PREAUTH = "Преавторизация не поддерживается терминалом."
SEVEN = " e e e e e e e"


def text(value):
    return {"type": "PWSTR", "value": value}


def flag(value):
    return {"type": "BOOL", "value": value}


def error(code, message):
    return {"code": code, "text": message}


class AddinTest(unittest.TestCase):
    def session(self, calls, options=(), code=0, data=None):
        run = run_host(calls, options, data)
        self.assertEqual(run.code, code, run.stderr)
        self.assertEqual(len(run.calls), len(calls), run.stderr)
        # Every string the add-in handed over came from the host's memory manager and went back.
        self.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))
        return run

    def check_calls(self, table, options=()):
        """table: (call, {field: expected, ...}); each call's record must hold those fields."""
        with tempfile.TemporaryDirectory(prefix="tavenor-e2e-data-") as data:
            run = self.session([call for call, _ in table], options, data=data)
            page = parameters(data)
        for (call, expected), record in zip(table, run.calls):
            with self.subTest(call=call):
                for key, value in expected.items():
                    self.assertEqual(record.get(key), substitute(value, page), key)
        return run

    def test_exports(self):
        self.check_calls([
            ("@classnames", {"value": "Tavenor"}),
            ("@attachtype", {"value": 3}),
            ("@capabilities 1", {"value": 3}),
            ("@capabilities -1", {"value": 3}),
            ("@capabilities 99", {"value": 3}),
            ("@getclassobject tavenor", {"value": 0, "slot": False}),
            ('@getclassobject "Tavenor "', {"value": 0, "slot": False}),
            ('@getclassobject ""', {"value": 0, "slot": False}),
            ("@getclassobject Tavenor", {"slot": True, "destroyed": 0}),
            ("@getclassobject-full Tavenor", {"value": 0, "slotUnchanged": True}),
            ("@getclassobject-null Tavenor", {"value": 0}),
            ("@destroy-null", {"value": -1}),
            ("@destroy", {"value": 0, "slot": False}),
            ("@destroy", {"value": -1, "slot": False}),
        ])
        run = run_host(["@getclassobject Tavenor"])
        self.assertNotEqual(run.calls[0]["value"], 0)

    def test_object_may_be_released_through_any_of_its_interfaces(self):
        for table in range(4):
            with self.subTest(table=table):
                run = self.session(["GetVersion", f"@destroy-via {table}", "GetVersion"], code=1)
                self.assertEqual(run.calls[2]["error"], "no object")
                self.assertNotIn("destroyObject", run.end)

    def test_interface_answers(self):
        unchanged = {"type": "I4", "value": 42}
        self.check_calls([
            ("@info", {"value": 2000}),
            ("@init", {"value": True}),
            ("@register", {"value": True, "name": "Tavenor"}),
            ("@register-null", {"value": False}),
            ("@nprops", {"value": 0}),
            ("@findprop Address", {"value": -1}),
            ("@propname 0 0", {"value": None}),
            ("@getprop 0", {"value": False, "variant": unchanged}),
            ("@setprop 0", {"value": False}),
            ("@propreadable 0", {"value": False}),
            ("@propwritable 0", {"value": False}),
            ("@nmethods", {"value": 20}),
            ("@hasretval 0", {"value": True}),
            ("@hasretval 19", {"value": True}),
            ("@hasretval 20", {"value": False}),
            ("@hasretval -1", {"value": False}),
            ("@nparams 20", {"value": 0}),
            ("@nparams -1", {"value": 0}),
            ("@defvalue 12 2", {"value": False, "cleared": True}),
            ("@defvalue 99 -1", {"value": False, "cleared": True}),
            ("@locale en_US", {}),
            ("@language en", {}),
            ("@done", {}),
            ("GetVersion", {"result": text(VERSION)}),
        ])

    def test_method_table_by_both_names(self):
        table = []
        for number, (english, russian, count) in enumerate(METHODS):
            table += [
                (f"@find {english}", {"value": number}),
                (f"@find {russian}", {"value": number}),
                (f"@name {number} 0", {"value": english}),
                (f"@name {number} 1", {"value": russian}),
                (f"@name {number} 7", {"value": russian}),
                (f"@nparams {number}", {"value": count}),
            ]
        table += [
            ("@find paybycard", {"value": -1}),
            ('@find " PayByCard"', {"value": -1}),
            ('@find "PayByCard "', {"value": -1}),
            ("@find оплатитьплатежнойкартой", {"value": -1}),
            ("@find-null", {"value": -1}),
            ("@name 20 0", {"value": None}),
            ("@name -1 1", {"value": None}),
        ]
        self.check_calls(table)

    def test_refused_calls_write_nothing(self):
        before = error(1, NO_ACTIONS)
        refused = {"callResult": False, "result": {"type": "EMPTY", "value": None}, "changed": [], "lastError": before}
        self.check_calls([
            ("DoAdditionalAction e", {"lastError": before}),
            ("PayByCard e e n:1500 e e e", refused),
            ("Connect", refused),
            ("@call 20 e e", refused),
            ("@call -1 e e", refused),
            ("@nullresult GetVersion", {"callResult": False, "lastError": before}),
            ("@nullparams GetDescription 1", {"callResult": False, "result": refused["result"], "lastError": before}),
            ("@nullparams GetVersion 0", {"callResult": True, "result": text(VERSION)}),
            # More parameters than declared are accepted.
            ("PayByCard e e n:1500 e e e e e", {"callResult": True, "result": flag(False)}),
            ("GetParameters e e e", {"callResult": True, "changed": [{"param": 0, **text(PARAMETERS)}]}),
        ])

    def test_fixed_answers_and_last_error(self):
        no_error = error(0, "")
        actions = error(1, NO_ACTIONS)
        preauth = error(1, NO_PREAUTH)
        empty0 = [{"param": 0, **text("")}]
        self.check_calls([
            ("GetLastError e", {"result": {"type": "I4", "value": 0}, "changed": empty0, "lastError": no_error}),
            ("GetInterfaceRevision", {"result": {"type": "I4", "value": 2005}, "changed": []}),
            ("ПолучитьНомерВерсии", {"result": text(VERSION)}),
            ("GetDescription e", {"result": flag(True), "changed": [{"param": 0, **text(DESCRIPTION)}]}),
            ("ВыполнитьДополнительноеДействие s:x", {"result": flag(False), "changed": [], "lastError": actions}),
            ("ПолучитьОшибку e", {"result": {"type": "I4", "value": 1},
                                 "changed": [{"param": 0, **text(NO_ACTIONS)}]}),
            # Descriptive methods leave the last error alone.
            ("ПолучитьПараметры e", {"result": flag(True), "changed": [{"param": 0, **text(PARAMETERS)}],
                                    "lastError": actions}),
            ("GetAdditionalActions s:x", {"result": flag(True), "changed": empty0, "lastError": actions}),
            ("PrintSlipOnTerminal", {"result": flag(True), "changed": [], "lastError": actions}),
            ("Disconnect e", {"result": flag(True), "changed": [], "lastError": actions}),
            ("Settlement s:keep s:report", {"result": flag(True), "changed": [{"param": 1, **text("")}],
                                            "lastError": actions}),
            ("SetParameter s:LogEnabled b:false", {"result": flag(True), "lastError": actions}),
            ("PreauthByCard" + SEVEN, {"result": flag(False), "changed": [], "lastError": preauth}),
            ("DoAdditionalAction e", {"lastError": actions}),
            ("CancelPreauth" + SEVEN, {"result": flag(False), "changed": [], "lastError": preauth}),
            ("ЗавершитьПреавторизациюПоПлатежнойКарте" + SEVEN, {"result": flag(False), "lastError": preauth}),
            ("GetParameters e", {"changed": [{"param": 0, **text(PARAMETERS)}]}),
            ("GetDescription e", {"changed": [{"param": 0, **text(DESCRIPTION)}]}),
        ])

    def test_connect_and_set_parameter(self):
        connected = {"callResult": True, "result": flag(True), "changed": [{"param": 0, **text("Tavenor")}],
                     "lastError": error(0, "")}
        refused = {"callResult": True, "result": flag(False), "changed": [{"param": 0, **text("")}],
                   "lastError": error(1, NO_ADDRESS)}
        accepted = {"result": flag(True)}
        self.check_calls([
            ("Connect e", refused),
            ('SetParameter s:Address "s:   "', accepted),
            ("Подключить e", refused),
            ('SetParameter s:ADDRESS "s:  10.0.0.5  "', accepted),
            ("Connect e", connected),
            ("DoAdditionalAction e", {}),
            ("Connect e", connected),  # clears the previous error
            # Names are matched exactly after folding A-Z: a blank in front matches nothing.
            ('SetParameter "s: address" s:', accepted),
            ("Connect e", connected),
            ("SetParameter s:whatever s:", accepted),
            # Platform values of other kinds become text first.
            ("SetParameter p:address int:5", accepted),  # VTYPE_INT gives empty text
            ("Connect e", refused),
            ("SetParameter ref:s:address ref:n:5", accepted),
            ("Connect e", connected),
            ("SetParameter s:address s:", accepted),
            ("Connect e", refused),
            ("SetParameter s:address b:false", accepted),
            ("Connect e", connected),
            ("Disconnect e", {"result": flag(True), "lastError": error(0, "")}),
        ])

    def test_memory_manager_sees_every_string(self):
        # Failing allocations lose the texts silently; the results stand.
        self.check_calls([
            ("@failalloc on", {}),
            ("GetVersion", {"callResult": True, "result": {"type": "EMPTY", "value": None}}),
            ("GetDescription e", {"result": flag(True), "changed": []}),
            ("Connect e", {"result": flag(False), "changed": []}),
            ("@register", {"value": False, "name": None}),
            ("@name 12 0", {"value": None}),
            ("@failalloc off", {}),
            ("@proc GetVersion", {"callResult": True}),  # the discarded text goes back to the host
            ("@name 12 0", {"value": "PayByCard"}),
        ])
        # Before the platform hands its memory manager over there is no text at all.
        self.check_calls([
            ("@register", {"value": False, "name": None}),
            ("GetVersion", {"result": {"type": "EMPTY", "value": None}}),
            ("@name 0 0", {"value": None}),
            ("@setmem-null", {"value": False}),
            ("@setmem", {"value": True}),
            ("GetVersion", {"result": text(VERSION)}),
        ], options=["--no-memory-manager"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
