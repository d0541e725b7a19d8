#pragma once

// The busy cursor shown over the whole application while the store waits for
// rows still being read (a move to a record not in yet, a write before the
// reading has ended).

// Makes the busy cursor the store's wait indicator.
void InstallBusyCursor();
