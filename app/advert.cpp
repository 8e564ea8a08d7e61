// The promotion panel: six messages in turn, each with a link.

#include "clicklabel.h"
#include "desktop.h"
#include "htmllabel.h"
#include "unit1.h"

namespace {

struct TAdvert
{
    const char *Description; // THtmlLabel markup, the name in bold
    const char *Link;        // without a scheme
};

// The addresses lie under a reserved example domain.
constexpr TAdvert ADVERTS[TForm1::ADVERT_COUNT] = {
    {"More small tools for busy networks from <b>Vorn-Software</b>", "www.vorn-software.example/"},
    {"<b>Quillmarch</b> keeps your notes in step on every desk", "www.vorn-software.example/quillmarch/"},
    {"<b>Tarnbeck</b> keeps a patient eye on your mail server", "www.vorn-software.example/tarnbeck/"},
    {"<b>Ledgerwisp</b> is the pocket ledger for small workshops", "www.vorn-software.example/ledgerwisp/"},
    {"<b>Fernclock</b> shows every time zone of your team at a glance", "www.vorn-software.example/fernclock/"},
    {"<b>Brindlepath</b> finds the slow hop on the road to your server", "www.vorn-software.example/brindlepath/"},
};

constexpr int LINK_BYTES = 1024;

} // namespace

void TForm1::TimerAdvertTimer()
{
    const TAdvert &advert = ADVERTS[AdvertIndex];
    LabelAdvertDesc->SetCaption(QString::fromUtf8(advert.Description));
    LabelAdvertUrl->setText(QString::fromUtf8(advert.Link));
    if (++AdvertIndex >= ADVERT_COUNT)
        AdvertIndex = 0;
}

void TForm1::LabelAdvertUrlClick()
{
    // What is shown is what is opened: the caption, not the table.
    const QString address = QStringLiteral("http://") + LabelAdvertUrl->text();
    Platform::OpenWithDesktop(address.left(LINK_BYTES - 1));
}
