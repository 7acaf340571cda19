import QtQuick

// A drawn picture of the glasses, one look per asset name, fitted into its frame with the aspect kept.
Item {
    id: picture
    property string assetName: "vorlen_live"
    readonly property var looks: ({
        "even_realities_g1": { frame: "#3A3F3C", lens: "#CFE8DA", round: true },
        "even_realities_g2": { frame: "#1F2421", lens: "#B9E3CB", round: false },
        "vorlen_display": { frame: "#16402A", lens: "#D5ECF7", round: false },
        "vorlen_live": { frame: "#0E1A14", lens: "#9FB7A8", round: false },
        "unknown_wearable": { frame: "#8A8F88", lens: "#E4E6E2", round: true },
        "vuzix_z100": { frame: "#2B2F36", lens: "#C8D6EA", round: false }
    })
    readonly property var look: looks[assetName] !== undefined ? looks[assetName] : looks["vorlen_live"]
    // The drawing is 145 by 52 at scale 1.
    readonly property real scale_: Math.min(width / 145, height / 52)

    Item {
        width: 145 * picture.scale_
        height: 52 * picture.scale_
        anchors.centerIn: parent
        Repeater {
            model: 2
            // qmllint disable unqualified
            delegate: Rectangle {
                required property int index
                x: (index === 0 ? 14 : 79) * picture.scale_
                y: 8 * picture.scale_
                width: 52 * picture.scale_
                height: 34 * picture.scale_
                radius: (picture.look.round ? 17 : 9) * picture.scale_
                color: picture.look.lens
                border.color: picture.look.frame
                border.width: 4 * picture.scale_
            }
            // qmllint enable unqualified
        }
        Rectangle {
            x: 64 * picture.scale_; y: 16 * picture.scale_
            width: 17 * picture.scale_; height: 4 * picture.scale_
            radius: 2 * picture.scale_
            color: picture.look.frame
        }
        Repeater {
            model: 2
            // qmllint disable unqualified
            delegate: Rectangle {
                required property int index
                x: (index === 0 ? 0 : 129) * picture.scale_
                y: 12 * picture.scale_
                width: 16 * picture.scale_; height: 4 * picture.scale_
                radius: 2 * picture.scale_
                color: picture.look.frame
            }
            // qmllint enable unqualified
        }
    }
}
