import QtQuick

// Stands in for the bridge: a state map the test fills and a record of the actions asked for.
QtObject {
    property var calls: []
    property QtObject state: QtObject {
        property bool glassesConnected: false
        property bool glassesWifiConnected: false
        property bool rawJsonExpanded: false
        property string statusText: "glasses=nil\nsdk=nil"
        property var eventsByTag: ({ "ALL": [], "LIVE": [], "BLE": [], "TX": [], "STORE": [] })
        property var eventCounts: ({ "ALL": 0, "LIVE": 0, "BLE": 0, "TX": 0, "STORE": 0 })
        property string lastAction: "No actions yet."
        property string connectionLabel: "WAITING"
        property string deviceLabel: "Vorlen Live"
        property string modelLabel: "Vorlen Live"
        property string batteryLabel: "Waiting for status"
        property string firmwareLabel: "Unknown"
        property string wifiLabel: "Unknown"
        property string rssiLabel: "Unknown"
        property var quickActions: []
    }
    function act(name, argument) {
        calls = calls.concat([{ name: name, argument: argument }])
    }
}
