// Wiping secret texts.

#include "Secret.h"

bool OverwriteText(QString &text)
{
    if (text.isEmpty() || !text.isDetached())
        return false;
    // begin() does not copy a string it alone owns; the volatile writes are
    // not dropped although nothing reads them before the block is freed.
    volatile char16_t *chars = reinterpret_cast<char16_t *>(text.begin());
    for (qsizetype i = 0; i < text.size(); ++i)
        chars[i] = 0;
    return true;
}

void WipeText(QString &text)
{
    OverwriteText(text);
    text = QString();
}
