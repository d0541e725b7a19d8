// Every question format export and import know, in the order their names
// are listed. A new format is a file defining its `QuestionFormat` and one
// line here.

#include "FormatDetect.h"

#define QB_QUESTION_FORMATS(FORMAT) \
    FORMAT(kMoodleFormat)           \
    FORMAT(kGiftFormat)             \
    FORMAT(kAikenFormat)            \
    FORMAT(kQtiFormat)              \
    FORMAT(kCsvFormat)

#define QB_DECLARE_FORMAT(format) extern const QuestionFormat format;
#define QB_LIST_FORMAT(format) &format,

QB_QUESTION_FORMATS(QB_DECLARE_FORMAT)

const std::vector<const QuestionFormat *> &QuestionFormats()
{
    static const std::vector<const QuestionFormat *> formats = {QB_QUESTION_FORMATS(QB_LIST_FORMAT)};
    return formats;
}
