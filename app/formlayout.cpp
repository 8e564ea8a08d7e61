// The window's controls and their arrangement. Layouts stand in for fixed
// positions and anchors: the status list stretches sideways, the chart both
// ways, the three statistics panels keep to the right edge, the check boxes
// and the promotion panel keep to the bottom.

#include "clicklabel.h"
#include "htmllabel.h"
#include "logmodel.h"
#include "samplechart.h"
#include "spreadpanel.h"
#include "statuslist.h"
#include "unit1.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The client size the window opens at, before BuildControls adds the spread panel's width.
constexpr int DESIGN_CLIENT_WIDTH = 508;
constexpr int DESIGN_CLIENT_HEIGHT = 613;
// The spacing unit for layout margins, gaps and the statistics panels' padding.
constexpr int MARGIN = 8;
constexpr int BUTTON_WIDTH = 75;
constexpr int STATUS_LIST_LINES = 7;
// Fixed widths of the two advert labels inside PanelAdvert, which has no layout.
constexpr int ADVERT_DESC_WIDTH = 465;
constexpr int ADVERT_URL_WIDTH = 473;

// Sets the object name and hands back the same pointer, so a widget can be built, named and stored
// in one expression.
template <typename Widget>
Widget *Named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text)
{
    return Named(new QLabel(QString::fromLatin1(text), parent), name);
}

// Buttons get at least BUTTON_WIDTH pixels, so short captions do not make them narrower.
QPushButton *MakeButton(QWidget *parent, const char *name, const char *text)
{
    QPushButton *button = Named(new QPushButton(QString::fromLatin1(text), parent), name);
    button->setMinimumWidth(BUTTON_WIDTH);
    return button;
}

// A panel with a lowered bevel and no caption.
QFrame *MakePanel(QWidget *parent, const char *name)
{
    QFrame *panel = Named(new QFrame(parent), name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

// One row of a statistics panel: a caption and the value beside it.
struct TStatsRow
{
    // References to the form's pointer members, so MakeStatsPanel stores each new label straight
    // into its member.
    QLabel *&Caption;
    const char *CaptionName;
    const char *CaptionText;
    QLabel *&Value;
    const char *ValueName;
    const char *ValueText;
};

// Three rows of caption and value inside a panel.
QFrame *MakeStatsPanel(QWidget *parent, const char *name, std::initializer_list<TStatsRow> rows)
{
    QFrame *panel = MakePanel(parent, name);
    auto *grid = new QGridLayout(panel);
    // The left margin is full and the other three are half, the same as in the hand-built errors
    // panel.
    grid->setContentsMargins(MARGIN, MARGIN / 2, MARGIN / 2, MARGIN / 2);
    grid->setVerticalSpacing(2);
    // Rows are laid out in the order given, with the caption in column 0 and the value in column
    // 1.
    int row = 0;
    for (const TStatsRow &r : rows) {
        r.Caption = MakeLabel(panel, r.CaptionName, r.CaptionText);
        r.Value = MakeLabel(panel, r.ValueName, r.ValueText);
        grid->addWidget(r.Caption, row, 0);
        grid->addWidget(r.Value, row, 1);
        ++row;
    }
    // Only the value column stretches, so captions keep their width and values take the rest.
    grid->setColumnStretch(1, 1);
    return panel;
}

} // namespace

void TForm1::BuildControls()
{
    setWindowTitle(QStringLiteral("VornLarkmeter"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/vornlarkmeter.svg")));
    // The root layout is installed on the form; every row below is added to it from top to bottom.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN / 2);
    // These three builders create every widget that the layouts below refer to, so they have to
    // run first; BuildStatisticsPanels also creates the chart.
    BuildTopRows();
    BuildStatisticsPanels();
    BuildBottomRows();

    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(Label1);
    // The URL field alone takes spare width in this row.
    urlRow->addWidget(EditUrl, 1);
    urlRow->addSpacing(MARGIN);
    urlRow->addWidget(Label4);
    urlRow->addWidget(UpDownDelay);
    urlRow->addStretch(0);
    root->addLayout(urlRow);

    auto *buttonRow = new QHBoxLayout;
    // The button row starts indented by four margins, and the stretch pushes Export to the right
    // end.
    buttonRow->addSpacing(4 * MARGIN);
    for (QPushButton *button : {CmHelp, CmClear, CmRun, CmStop})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    buttonRow->addWidget(CmExport);
    root->addLayout(buttonRow);

    root->addWidget(Label2);
    // The status list takes stretch 1 and the chart row stretch 2, so extra height goes one part
    // to the list and two parts to the chart.
    root->addWidget(StatusList, 1);

    auto *side = new QVBoxLayout;
    for (QWidget *widget : std::initializer_list<QWidget *>{Label8, PanelLatency, Label10, Panel1, Label12, Panel2})
        side->addWidget(widget);
    // The stretch keeps the labels and panels at the top of their column.
    side->addStretch(1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(ChartLatency, 1);
    middle->addLayout(side);
    middle->addWidget(PanelSpread); // its own column: the window grows by it, the rest stays put
    root->addLayout(middle, 2);

    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(CheckBoxAverage);
    checkRow->addWidget(CheckBox3D);
    checkRow->addStretch(1);
    checkRow->addWidget(Label19);
    checkRow->addWidget(UpDownSlow);
    root->addLayout(checkRow);
    root->addWidget(Label6);
    root->addWidget(PanelAdvert);

    // Example: with a spread panel whose hint is 120 px wide, the window opens at 508 + 8 + 120 =
    // 636 by 613.
    resize(DESIGN_CLIENT_WIDTH + MARGIN + PanelSpread->sizeHint().width(), DESIGN_CLIENT_HEIGHT);
    // Handlers, keys and tab order come last, once every widget they name exists.
    WireHandlers();
    BindKeys();
    SetTabOrder();
}

void TForm1::BindKeys()
{
    // Enter runs from the two fields a user types into before Run.
    EditUrl->installEventFilter(this);
    UpDownDelay->installEventFilter(this);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, &TForm1::CmHelpClick);
    // Escape stops only while Running is set or the delay timer is active; otherwise it does
    // nothing.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        if (Running || DelayTimer->isActive())
            CmStopClick();
    });
    CmRun->setToolTip(QStringLiteral("Start probing (Enter in the URL or delay field)"));
    CmStop->setToolTip(QStringLiteral("Stop probing (Esc)"));
    CmHelp->setToolTip(QStringLiteral("Open the help page (F1)"));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses in the two watched fields are looked at; every other event goes to the base
    // filter.
    if (event->type() == QEvent::KeyPress && (watched == EditUrl || watched == UpDownDelay)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CmRunClick();
            // Returning true consumes the key, so the field itself never sees Enter.
            return true;
        }
    }
    return THttpCon::eventFilter(watched, event);
}

void TForm1::BuildTopRows()
{
    Label1 = MakeLabel(this, "Label1", "URL:");
    EditUrl = Named(new QLineEdit(this), "EditUrl");
    EditUrl->setMaxLength(URL_BYTES - 1);
    EditUrl->setMinimumWidth(241);
    Label4 = MakeLabel(this, "Label4", "Delay (Seconds):");
    UpDownDelay = Named(new QSpinBox(this), "UpDownDelay");
    // The delay starts at its minimum and stops at the ends of its range instead of wrapping.
    UpDownDelay->setRange(DELAY_MINIMUM, DELAY_MAXIMUM);
    UpDownDelay->setValue(DELAY_MINIMUM);
    UpDownDelay->setWrapping(false);
    CmHelp = MakeButton(this, "CmHelp", "Help");
    CmClear = MakeButton(this, "CmClear", "Clear");
    CmRun = MakeButton(this, "CmRun", "Run");
    CmStop = MakeButton(this, "CmStop", "Stop");
    // Built without MakeButton, so it has no minimum width; the ellipsis is passed as UTF-8.
    CmExport = Named(new QPushButton(QString::fromUtf8("Export\u2026"), this), "CmExport");
    CmExport->setToolTip(QStringLiteral("Save every probe since Clear as CSV, or the chart as PNG"));
    Label2 = MakeLabel(this, "Label2", "Connection Status:");
    // The log model keeps LOG_LINES lines, and the list shows that model.
    StatusLog = Named(new TLogModel(LOG_LINES, this), "StatusLog");
    StatusList = Named(new TStatusList(StatusLog, this), "StatusList");
    // At least the lines it always showed; the chart and the list share what is left.
    const int lineHeight = QFontMetrics(StatusList->font()).lineSpacing();
    // Example: a 16 px line spacing and a 1 px frame give 7 * 16 + 2 = 114 px.
    StatusList->setMinimumHeight(STATUS_LIST_LINES * lineHeight + 2 * StatusList->frameWidth());
    DelayTimer = Named(new QTimer(this), "DelayTimer");
    // Set to a one-second interval; the timer is created here but not started.
    DelayTimer->setInterval(1000);
}

void TForm1::BuildStatisticsPanels()
{
    ChartLatency = Named(new TSampleChart(this), "ChartLatency");
    Label8 = MakeLabel(this, "Label8", "Latency:");
    // The latency values carry their own names until the first statistics replace them.
    PanelLatency = MakeStatsPanel(this, "PanelLatency",
                                  {{Label3, "Label3", "Min:", LabelMinLatency, "LabelMinLatency", "LabelMinLatency"},
                                   {Label5, "Label5", "Max:", LabelMaxLatency, "LabelMaxLatency", "LabelMaxLatency"},
                                   {Label7, "Label7", "Avg:", LabelAverageLatency, "LabelAverageLatency", "LabelAverageLatency"}});
    Label10 = MakeLabel(this, "Label10", "Throughput:");
    // The throughput values start blank.
    Panel1 = MakeStatsPanel(this, "Panel1",
                            {{Label9, "Label9", "Min:", LabelMinThroughput, "LabelMinThroughput", ""},
                             {Label11, "Label11", "Max:", LabelMaxThroughput, "LabelMaxThroughput", ""},
                             {Label13, "Label13", "Avg:", LabelAverageThroughput, "LabelAverageThroughput", ""}});

    PanelSpread = Named(new TSpreadPanel(this), "PanelSpread");
    Label12 = MakeLabel(this, "Label12", "Errors:");
    // The errors panel is built by hand: each caption sits above its value, with a margin between
    // the three pairs.
    Panel2 = MakePanel(this, "Panel2");
    Label14 = MakeLabel(Panel2, "Label14", "Connect:");
    LabelErrorConnect = MakeLabel(Panel2, "LabelErrorConnect", "");
    Label16 = MakeLabel(Panel2, "Label16", "HTTP:");
    LabelErrorHttp = MakeLabel(Panel2, "LabelErrorHttp", "");
    Label18 = MakeLabel(Panel2, "Label18", "Slow:");
    LabelSlow = MakeLabel(Panel2, "LabelSlow", "");
    auto *errors = new QVBoxLayout(Panel2);
    errors->setContentsMargins(MARGIN, MARGIN / 2, MARGIN / 2, MARGIN / 2);
    errors->setSpacing(2);
    errors->addWidget(Label14);
    errors->addWidget(LabelErrorConnect);
    errors->addSpacing(MARGIN);
    errors->addWidget(Label16);
    errors->addWidget(LabelErrorHttp);
    errors->addSpacing(MARGIN);
    errors->addWidget(Label18);
    errors->addWidget(LabelSlow);
    errors->addStretch(1);

    // Wide enough for "Max:" and the widest figure with its unit, so the
    // chart does not jump sideways when a number grows.
    const int panelWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("Max: -2,147,483,647 ms")) + 3 * MARGIN;
    // All three panels get the same fixed width, so they line up in the side column.
    for (QFrame *panel : {PanelLatency, Panel1, Panel2})
        panel->setFixedWidth(panelWidth);
}

void TForm1::BuildBottomRows()
{
    CheckBoxAverage = Named(new QCheckBox(QStringLiteral("Moving Average"), this), "CheckBoxAverage");
    CheckBox3D = Named(new QCheckBox(QStringLiteral("3D"), this), "CheckBox3D");
    Label19 = MakeLabel(this, "Label19", "Slow above");
    UpDownSlow = Named(new QSpinBox(this), "UpDownSlow");
    // The range is 0 to SLOW_MAXIMUM_MS in 100 ms steps; at 0 the box shows off instead of a
    // number.
    UpDownSlow->setRange(0, SLOW_MAXIMUM_MS);
    UpDownSlow->setSingleStep(100);
    UpDownSlow->setSuffix(QStringLiteral(" ms"));
    UpDownSlow->setSpecialValueText(QStringLiteral("off"));
    UpDownSlow->setToolTip(QStringLiteral("Probes slower than this are counted, logged and marked on the chart; 0 is off"));
    Label19->setBuddy(UpDownSlow);
    Label6 = MakeLabel(this, "Label6", "Also from Vorn-Software...");
    PanelAdvert = Named(new QFrame(this), "PanelAdvert");

    // The two labels keep their place and size while the panel stretches.
    const int lineHeight = QFontMetrics(font()).height();
    LabelAdvertDesc = Named(new THtmlLabel(PanelAdvert), "LabelAdvertDesc");
    LabelAdvertDesc->setGeometry(MARGIN, MARGIN, ADVERT_DESC_WIDTH, lineHeight);
    LabelAdvertDesc->SetAlignment(Qt::AlignHCenter);
    LabelAdvertDesc->SetCaption(QStringLiteral("LabelAdvertDesc"));
    LabelAdvertUrl = Named(new TClickLabel(QStringLiteral("LabelAdvertUrl"), PanelAdvert), "LabelAdvertUrl");
    // Example: with a 16 px line height the URL label starts at 8 + 16 + 8 - 1 = 31, and the panel
    // is 31 + 16 + 8 = 55 px high.
    const int urlTop = MARGIN + lineHeight + MARGIN - 1;
    LabelAdvertUrl->setGeometry(MARGIN, urlTop, ADVERT_URL_WIDTH, lineHeight);
    LabelAdvertUrl->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    LabelAdvertUrl->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LabelAdvertUrl->setCursor(Qt::PointingHandCursor);
    PanelAdvert->setFixedHeight(urlTop + lineHeight + MARGIN);
    // The panel is never narrower than the URL label plus a margin on each side: 473 + 16 = 489
    // px.
    PanelAdvert->setMinimumWidth(ADVERT_URL_WIDTH + 2 * MARGIN);

    TimerAdvert = Named(new QTimer(this), "TimerAdvert");
    TimerAdvert->setInterval(ADVERT_INTERVAL_MS);
    // The advert timer starts at once and fires every ADVERT_INTERVAL_MS.
    TimerAdvert->start();
}

void TForm1::WireHandlers()
{
    connect(CmHelp, &QPushButton::clicked, this, &TForm1::CmHelpClick);
    connect(CmClear, &QPushButton::clicked, this, &TForm1::CmClearClick);
    connect(CmRun, &QPushButton::clicked, this, &TForm1::CmRunClick);
    connect(CmStop, &QPushButton::clicked, this, &TForm1::CmStopClick);
    connect(DelayTimer, &QTimer::timeout, this, &TForm1::OnDelayTimer);
    // Toggled, not clicked: a box ticked from code updates the chart too.
    connect(CheckBoxAverage, &QCheckBox::toggled, this, &TForm1::CheckBoxAverageClick);
    connect(CheckBox3D, &QCheckBox::toggled, this, &TForm1::CheckBox3DClick);
    connect(TimerAdvert, &QTimer::timeout, this, &TForm1::TimerAdvertTimer);
    connect(LabelAdvertUrl, &TClickLabel::Clicked, this, &TForm1::LabelAdvertUrlClick);
    connect(CmExport, &QPushButton::clicked, this, &TForm1::CmExportClick);
    // This fires for any change of value, whether from the user or from code.
    connect(UpDownSlow, &QSpinBox::valueChanged, this, &TForm1::UpDownSlowChange);
    // Text that the status list reports is written to the log as UTF-8.
    connect(StatusList, &TStatusList::Report, this, [this](const QString &text) { LogLine(text.toUtf8().constData()); });
}

void TForm1::SetTabOrder()
{
    // Panels and the chart take no focus; the rest follow the design's order.
    QWidget *const order[] = {StatusList, EditUrl,         CmRun,      CmStop,   UpDownDelay, CmClear,
                              CmHelp,     CheckBoxAverage, CheckBox3D, UpDownSlow, CmExport};
    // Consecutive pairs are chained, so Tab runs from StatusList through to CmExport.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Initial focus goes to the status list, the first widget in the chain.
    StatusList->setFocus();
}
