// Shared fixtures of the tests live in this folder.
