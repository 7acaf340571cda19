#pragma once

#include "core/BluetoothViewModel.hpp"

#include <QObject>

namespace vorlen::example {

// Says on the GUI thread whether each copy reached the desktop's clipboard, so the button tapped can say so.
class ClipboardOutcomes : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void copyDone(bool taken);
};
ClipboardOutcomes* clipboardOutcomes();

// The desktop's clipboard as the view model's pasteboard: what the user copies (the hotspot password, the gallery
// address, a sample call) can be pasted in another program. Called on the kit's loop; the text is set on the GUI
// thread.
class SystemClipboard : public Pasteboard {
public:
    void setString(const std::string& text) override;
};

} // namespace vorlen::example
