#include "UI/PlaceholderSheet.h"

#include <QPushButton>
#include <QVBoxLayout>

PlaceholderSheet::PlaceholderSheet(AppSheet sheet, QWidget *parent) : QDialog(parent), m_sheet(sheet)
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}
