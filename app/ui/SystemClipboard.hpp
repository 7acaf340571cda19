#pragma once

#include "core/BluetoothViewModel.hpp"

namespace vorlen::example {

// The desktop's clipboard as the view model's pasteboard: what the user copies (the hotspot password, the gallery
// address, a sample call) can be pasted in another program. Called on the kit's loop; the text is set on the GUI
// thread.
class SystemClipboard : public Pasteboard {
public:
    void setString(const std::string& text) override;
};

} // namespace vorlen::example
