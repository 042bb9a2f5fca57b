#include "app/address_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "collect/collector.h"

namespace marrowfin::app {
namespace {

constexpr int kCollectWatchMs = 250;

// The three hints of the address box, any of which a click clears.
bool IsAddressHint(const QString& text) {
  return text == QGBK("请输入宝贝地址") || text == QGBK("请输入列表地址") ||
         text == QGBK("请输入店铺地址");
}

}  // namespace

QString AddressRow::AddressHint(const text::Text& collectMode) {
  if (collectMode == GBK("单品")) return QGBK("请输入宝贝地址");
  if (collectMode == GBK("列表")) return QGBK("请输入列表地址");
  if (collectMode == GBK("店铺")) return QGBK("请输入店铺地址");
  return {};
}

AddressRow::AddressRow(collect::Collector& collector, QtUiServices& ui, QWidget* parent)
    : QWidget(parent), m_collector(collector), m_ui(ui) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  m_caption = new QLabel(QGBK("商品地址："));
  m_caption->setObjectName(QStringLiteral("addressCaption"));
  m_addressBox = new QLineEdit(QGBK("请输入宝贝地址"));
  m_addressBox->setObjectName(QStringLiteral("addressBox"));
  m_addressBox->installEventFilter(this);
  m_addButton = new QPushButton(QGBK("添加到列表"));
  m_addButton->setObjectName(QStringLiteral("addButton"));
  m_addButton->setToolTip(QGBK("读取地址栏中的网页，把宝贝添加到列表（回车键）"));
  row->addWidget(m_caption);
  row->addWidget(m_addressBox, 1);
  row->addWidget(m_addButton);

  m_collectTimer = new QTimer(this);
  m_collectTimer->setInterval(kCollectWatchMs);
  connect(m_collectTimer, &QTimer::timeout, this, &AddressRow::WatchCollection);
  connect(m_addButton, &QPushButton::clicked, this, &AddressRow::AddToList);
  connect(m_addressBox, &QLineEdit::returnPressed, this, [this] {
    if (m_addButton->isEnabled()) AddToList();
  });
}

void AddressRow::ChooseMode(const text::Text& collectMode, const QString& caption) {
  m_caption->setText(caption);
  // Choosing the current mode again keeps what the user has typed.
  if (m_collectMode != collectMode) m_addressBox->setText(AddressHint(collectMode));
  m_collectMode = collectMode;
  // Ready for the address: typing or pasting replaces the hint (or the earlier address).
  m_addressBox->setFocus(Qt::OtherFocusReason);
  m_addressBox->selectAll();
}

bool AddressRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_addressBox) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        IsAddressHint(m_addressBox->text()))
      m_addressBox->clear();
    if (event->type() == QEvent::FocusOut && m_addressBox->text().isEmpty())
      m_addressBox->setText(AddressHint(m_collectMode));
  }
  return QWidget::eventFilter(watched, event);
}

void AddressRow::AddToList() {
  if (m_collectMode.empty()) {
    // The collect page opened by its tab: nothing says what the address is. The choices are the
    // entries of the navigation bar across the top of the window.
    m_ui.ShowMessage(GBK("请先在窗口上方选择采集方式：单个采集、列表采集或店铺采集。"),
                     GBK("提示"));
    return;
  }
  const collect::CollectMode mode = collect::CollectModeFromText(m_collectMode);
  const collect::AddStart started =
      m_collector.AddToList(mode, ToGbk(m_addressBox->text()), [this](collect::AddOutcome outcome) {
        // On the collector's thread; the window joins that thread before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
              m_addButton->setEnabled(true);
              window()->unsetCursor();
              emit collected(outcome);
              WatchCollection();
            },
            Qt::QueuedConnection);
      });
  if (started != collect::AddStart::kStarted) return;
  // The button is about to be disabled; focus would otherwise move on to the save-path box and
  // select its text, where the next paste would replace the package path.
  if (m_addButton->hasFocus()) m_addressBox->setFocus(Qt::OtherFocusReason);
  m_addButton->setEnabled(false);
  window()->setCursor(Qt::BusyCursor);
  emit statusMessage(QGBK("正在读取网页……"));
  m_collectTimer->start();
}

void AddressRow::WatchCollection() {
  // The first page is read while the button waits; a listing's pages after that, in the
  // background.
  if (!m_addButton->isEnabled()) return;
  if (m_collector.Busy()) {
    emit statusMessage(QGBK("正在读取列表的各页……"));
    return;
  }
  m_collectTimer->stop();
  emit statusMessage({});
}

}  // namespace marrowfin::app
