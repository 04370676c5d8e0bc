/*
 * Places two transfer bars inside a splitter handle and tells an owner when a splitter has
 * resized. QSplitter calls createHandle for each handle it needs, so those of a TTransferSplitter
 * can carry the bars. SetArrowBars hands the bars over once; after that, each resize of the handle
 * places them again.
 */
#include "ui/main/KU_TransferSplitter.h"

#include "ui/rules/KU_MainLayout.h"

TPaneSplitter::TPaneSplitter(Qt::Orientation Orientation, QWidget* Parent) : QSplitter(Orientation, Parent) {}

void TPaneSplitter::resizeEvent(QResizeEvent* Event)
{
    QSplitter::resizeEvent(Event);
    if (OnResized)
        OnResized();
}

TTransferHandle::TTransferHandle(Qt::Orientation Orientation, QSplitter* Parent)
    : QSplitterHandle(Orientation, Parent)
{
}

void TTransferHandle::SetArrowBars(QWidget* Upload, QWidget* Download, int Margin)
{
    FUpload = Upload;
    FDownload = Download;
    FMargin = Margin;
    Upload->setParent(this);
    Download->setParent(this);
    // setParent hides a widget, so both bars have to be shown again.
    Upload->show();
    Download->show();
    PositionTransferButtons();
}

void TTransferHandle::resizeEvent(QResizeEvent* Event)
{
    QSplitterHandle::resizeEvent(Event);
    PositionTransferButtons();
}

void TTransferHandle::PositionTransferButtons()
{
    // A resize can come before SetArrowBars has supplied the bars.
    if (!FUpload || !FDownload)
        return;
    const QSize Up = FUpload->sizeHint();
    const QSize Down = FDownload->sizeHint();
    const auto [UpTop, DownTop] = TransferButtonTops(height(), Up.height(), Down.height());
    const int Width = std::max(0, width() - 2 * FMargin);
    FUpload->setGeometry(FMargin, UpTop, Width, Up.height());
    FDownload->setGeometry(FMargin, DownTop, Width, Down.height());
}

TTransferSplitter::TTransferSplitter(QWidget* Parent) : TPaneSplitter(Qt::Horizontal, Parent) {}

TTransferHandle* TTransferSplitter::ArrowHandle() const
{
    // Handle 1 lies between the first two panes; the cast holds because createHandle makes nothing
    // but TTransferHandle.
    return count() > 1 ? static_cast<TTransferHandle*>(handle(1)) : nullptr;
}

QSplitterHandle* TTransferSplitter::createHandle()
{
    return new TTransferHandle(orientation(), this);
}
