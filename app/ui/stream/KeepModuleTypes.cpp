// The QML module is a static library without a plugin: its C++ types register from an object file that nothing else
// names, so every program that links the module links this reference to it.
void qml_register_types_Vorlen_Example();

[[gnu::used]] static void (*const keepVorlenExampleTypes)() = &qml_register_types_Vorlen_Example;
