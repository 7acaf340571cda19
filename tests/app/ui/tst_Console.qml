import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 844

    FakeModel { id: fake }
    Loader { id: loader; anchors.fill: parent; sourceComponent: ConsoleScreen { model: fake } }

    TestCase {
        name: "Console"
        when: windowShown

        function ev(tag, text) { return { id: tag + text, time: "12:00:00", tag: tag, text: text } }

        function init() {
            loader.active = false
            var all = [ev("TX", "Display Hello"), ev("LIVE", "<b>bold</b>"), ev("GST", "gesture"), ev("BLE", "scan")]
            fake.consoleState.eventsByTag = { "ALL": all, "LIVE": [all[1]], "BLE": [all[3]], "TX": [all[0]], "STORE": [] }
            fake.consoleState.eventCounts = { "ALL": 4, "LIVE": 1, "BLE": 1, "TX": 1, "STORE": 0 }
            fake.consoleState.rawJsonExpanded = false
            loader.active = true
        }

        function chip(tag) { return findChild(loader.item, "chip_" + tag) }
        function rows() {
            var column = findChild(loader.item, "consoleRows")
            var out = []
            for (var i = 0; i < column.children.length; ++i)
                if (column.children[i].objectName === "consoleRow")
                    out.push(column.children[i])
            return out
        }

        function test_chipsInOrderWithCounts() {
            findChild(loader.item, "chipFlow").forceLayout()
            var tags = ["ALL", "LIVE", "BLE", "TX", "STORE"]
            var counts = ["4", "1", "1", "1", "0"]
            for (var i = 0; i < tags.length; ++i) {
                var c = chip(tags[i])
                verify(c !== null, tags[i])
                compare(findChild(c, "chipLabel").text, tags[i])
                compare(findChild(c, "chipCount").text, counts[i])
                if (i > 0) {
                    var previous = chip(tags[i - 1])
                    verify(c.y > previous.y || (c.y === previous.y && c.x > previous.x), "reading order")
                }
                // Nothing runs past the window's edge.
                var at = c.mapToItem(loader.item, 0, 0)
                verify(at.x >= 0 && at.x + c.width <= loader.item.width, tags[i] + " fits")
            }
        }

        function test_filterPicksOneTagAndKeepsCounts() {
            compare(loader.item.filter, "ALL")
            compare(rows().length, 4)
            ;["LIVE", "BLE", "TX", "STORE"].forEach(function (t) { verify(!chip(t).active) })
            mouseClick(chip("STORE"))
            mouseClick(chip("STORE"))
            compare(loader.item.filter, "STORE")
            compare(rows().length, 0)
            compare(findChild(chip("ALL"), "chipCount").text, "4")
            mouseClick(chip("TX"))
            verify(chip("TX").active && !chip("LIVE").active)
            compare(rows().length, 1)
            compare(findChild(rows()[0], "rowText").text, "Display Hello")
            mouseClick(chip("ALL"))
            compare(loader.item.filter, "ALL")
        }

        function test_rowsShowTextsVerbatim() {
            var r = rows()
            compare(findChild(r[1], "rowText").text, "<b>bold</b>")
            compare(findChild(r[1], "rowText").textFormat, Text.PlainText)
            compare(findChild(r[0], "rowTag").text, "TX")
            compare(findChild(r[0], "rowTime").text, "12:00:00")
            verify(findChild(loader.item, "recBadge").visible)
        }

        function test_statusCardTogglesThroughTheModel() {
            verify(!findChild(loader.item, "jsonPanel").visible)
            fake.calls = []
            mouseClick(findChild(loader.item, "jsonHeader"))
            compare(fake.calls[0].name, "toggleRawJson")
            fake.consoleState.rawJsonExpanded = true
            var panel = findChild(loader.item, "jsonPanel")
            verify(panel.visible)
            tryCompare(panel, "y", findChild(loader.item, "jsonHeader").height + 10)
            compare(findChild(loader.item, "jsonPanelText").text, "glasses=none\nsdk=none")
        }

        function test_tagColours_data() {
            return [
                { tag: "BLE", colour: "#84b5e8" }, { tag: "STORE", colour: "#e8c66b" }, { tag: "TX", colour: "#e89c7d" },
                { tag: "LIVE", colour: "#7dd89e" }, { tag: "", colour: "#7dd89e" }, { tag: "ble", colour: "#7dd89e" },
                { tag: "TX ", colour: "#7dd89e" }
            ]
        }
        function test_tagColours(data) {
            var card = findChild(loader.item, "consoleCard")
            compare(String(card.tagColor(data.tag)).toLowerCase(), data.colour)
        }

        // A filter with no lines says so in the frame; one with lines shows them alone.
        function test_emptyFilterSaysSo_data() {
            return [
                { tag: "STORE without lines", filter: "STORE", emptied: false, note: "No STORE lines yet.", rows: 0 },
                { tag: "ALL without lines", filter: "ALL", emptied: true, note: "No lines yet.", rows: 0 },
                { tag: "TX without lines", filter: "TX", emptied: true, note: "No TX lines yet.", rows: 0 },
                { tag: "TX with a line", filter: "TX", emptied: false, note: "", rows: 1 },
                { tag: "ALL with lines", filter: "ALL", emptied: false, note: "", rows: 4 }
            ]
        }
        function test_emptyFilterSaysSo(data) {
            if (data.emptied) {
                fake.consoleState.eventsByTag = { "ALL": [], "LIVE": [], "BLE": [], "TX": [], "STORE": [] }
                fake.consoleState.eventCounts = { "ALL": 0, "LIVE": 0, "BLE": 0, "TX": 0, "STORE": 0 }
            }
            if (data.filter !== "ALL")
                mouseClick(chip(data.filter))
            compare(rows().length, data.rows)
            var note = findChild(loader.item, "consoleEmpty")
            verify(note !== null, "an empty note")
            compare(note.visible, data.note !== "")
            if (data.note !== "")
                compare(note.text, data.note)
        }

        function test_newScreenStartsWithAllFilter() {
            mouseClick(chip("LIVE"))
            loader.active = false
            loader.active = true
            compare(loader.item.filter, "ALL")
        }
    }
}
