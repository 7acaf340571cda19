import QtQuick

// The Console tab: the event log narrowed by one tag, and the typed status card.
TabScreen {
    id: screen
    objectName: "consoleScreen"
    property string filter: "ALL"
    readonly property var snap: model ? model.consoleState : null
    readonly property var counts: snap && snap.eventCounts ? snap.eventCounts : ({})
    readonly property var filteredEvents: snap && snap.eventsByTag && snap.eventsByTag[filter] ? snap.eventsByTag[filter] : []
    function countOf(tag) { return counts[tag] !== undefined ? String(counts[tag]) : "0" }

    PageHeader { title: "Console"; anchors.horizontalCenter: parent.horizontalCenter }

    // The chips wrap onto a second line rather than run past the window's edge.
    Item {
        objectName: "chipRow"
        width: parent.width
        height: chips.height + 8
        Flow {
            id: chips
            objectName: "chipFlow"
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 6
            AllChip { count: screen.countOf("ALL"); active: screen.filter === "ALL"; onClicked: screen.filter = "ALL" }
            Repeater {
                model: [
                    { tag: "LIVE", dot: "#00C7BE", label: "#00807B" },
                    { tag: "BLE", dot: "#84B5E8", label: "#3478B8" },
                    { tag: "TX", dot: "#FF9500", label: "#B86A00" },
                    { tag: "STORE", dot: "#FFCC00", label: "#8C7400" }
                ]
                // qmllint disable unqualified
                delegate: FilterChip {
                    required property var modelData
                    dotColor: modelData.dot
                    labelColor: modelData.label
                    label: modelData.tag
                    count: screen.countOf(modelData.tag)
                    active: screen.filter === modelData.tag
                    onClicked: screen.filter = modelData.tag
                }
                // qmllint enable unqualified
            }
        }
    }

    PaddedSlot { gap: 12; ConsoleCard { entries: screen.filteredEvents; filter: screen.filter } }
    PaddedSlot {
        gap: 12
        JsonCard {
            expanded: screen.snap ? screen.snap.rawJsonExpanded === true : false
            statusText: screen.snap && screen.snap.statusText !== undefined ? screen.snap.statusText : ""
            onToggled: if (screen.model) screen.model.act("toggleRawJson", null)
        }
    }
}
