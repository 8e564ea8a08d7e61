// The HTML label's caption with arbitrary text, in every layout mode.
#include "htmllabel.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

namespace {

THtmlLabel *Label = nullptr;

// Fixed widths: the caption's parsing is under test, not the machine's fonts.
QSize FakeMeasure(const QFont &font, const QString &text)
{
    const int perChar = (font.bold() ? 9 : 7) + (font.italic() ? 1 : 0);
    return QSize(perChar * int(text.size()), font.bold() ? 16 : 13);
}

const char *const TAGS[] = {"<hyper>", "</hyper>", "<b>", "</b>", "<u>", "</u>",
                            "<i>", "</i>", "<strike>", "</strike>", "<blue>", "</blue>"};

// A run is what is left between tags, so a whole tag never shows as text.
void CheckNoTagDrawn(const QList<THtmlRun> &runs)
{
    for (const THtmlRun &run : runs) {
        for (const char *tag : TAGS) {
            if (run.Text.contains(QLatin1String(tag), Qt::CaseInsensitive))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // for the whole run; the fuzzer ends with exit()
    Label = new THtmlLabel;
    Label->SetMeasure(FakeMeasure);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Two bytes of settings, then the caption.
    const uint8_t flags = data[0];
    static const Qt::Alignment ALIGNMENTS[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
    Label->SetAutoSize1((flags & 1) != 0);
    Label->SetWordWrap1((flags & 2) != 0);
    Label->SetAlignment(ALIGNMENTS[(flags >> 2) & 3]);
    Label->resize(data[1] * 4, 13);
    Label->SetCaption(QString::fromUtf8(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2)));
    CheckNoTagDrawn(Label->LayoutRuns());
    QSize extent;
    Label->GetExtent(&extent);
    if (extent.width() < 0 || extent.height() < 0)
        std::abort();
    return 0;
}
