import QtQuick

// A text field that shows a view-model value and sends each edit back. The view model's answers come later than the
// keys: an answer to an older edit would put back text the user has typed over since, so such echoes are passed by;
// any other value, one the view model set by itself, replaces the text.
TextInput {
    id: input
    // The view model's value.
    property string modelText
    // Edits sent whose echo has not come back, oldest first.
    property var unanswered: []

    Component.onCompleted: input.text = input.modelText
    onTextEdited: input.unanswered = input.unanswered.concat([input.text])
    onModelTextChanged: {
        const at = input.unanswered.lastIndexOf(input.modelText)
        input.unanswered = at < 0 ? [] : input.unanswered.slice(at + 1)
        if (input.unanswered.length === 0 && input.text !== input.modelText)
            input.text = input.modelText
    }
    // An edit that restored the view model's value has no echo to wait for.
    onActiveFocusChanged: if (!input.activeFocus && input.text === input.modelText) input.unanswered = []
}
