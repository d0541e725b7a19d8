#pragma once

// Qt's own texts (the file dialog's labels and buttons, the standard buttons,
// the editors' context menus) in the user's language, from Qt's translations
// when they are installed for it. The system's own messages and captions are
// not translated: they keep their exact wording in every language.

class QCoreApplication;

void InstallQtTranslations(QCoreApplication &application);
