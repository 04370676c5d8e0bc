// The splitters of the main window. TPaneSplitter tells its owner when it
// has been resized, so the owner can put the panes back at the sizes the
// user gave them. TTransferSplitter, between the local and the remote pane,
// has a handle wide enough to carry the upload and download arrow bars,
// which it keeps centred one above the other as its height changes.
#pragma once

#include <QSplitter>
#include <QSplitterHandle>

#include <functional>

class TPaneSplitter : public QSplitter
{
public:
    explicit TPaneSplitter(Qt::Orientation Orientation, QWidget* Parent = nullptr);

    std::function<void()> OnResized; // after the splitter laid out its new size

protected:
    void resizeEvent(QResizeEvent* Event) override;
};

class TTransferHandle : public QSplitterHandle
{
public:
    TTransferHandle(Qt::Orientation Orientation, QSplitter* Parent);

    // The two bars become children of the handle; Margin is their left edge.
    void SetArrowBars(QWidget* Upload, QWidget* Download, int Margin);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void PositionTransferButtons();

    QWidget* FUpload = nullptr;
    QWidget* FDownload = nullptr;
    int FMargin = 0;
};

class TTransferSplitter : public TPaneSplitter
{
public:
    explicit TTransferSplitter(QWidget* Parent = nullptr);

    // The handle between the two panes (after both were added).
    TTransferHandle* ArrowHandle() const;

protected:
    QSplitterHandle* createHandle() override;
};
