// Removed once the window lands.
