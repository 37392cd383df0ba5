#pragma once
#include <QDialog>
#include <QMessageBox>
#include <QPoint>
#include <QSize>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The job-site dialog "人才网站维护": the list of job sites of the settings
// section "JOB_URLS" in a grid, with fields to add, update and delete a site.
// Its result is not looked at; the caller rebuilds the sites menu afterwards.
//
// Grid rows are counted as the user sees them: row 0 is the header row (the
// grid's fixed header), site i is row i.
class TfrmJobUrl : public QDialog {
    Q_OBJECT
public:
    using MessageBoxFn = std::function<void(const QString& text, QMessageBox::Icon icon)>;

    explicit TfrmJobUrl(QWidget* parent = nullptr);

    // How a message is shown to the user; default a message box.
    MessageBoxFn messageBox;

    QLabel* img1;
    QTableWidget* grdJobUrl;
    QLabel* lbl1;
    QLineEdit* edtJobName;
    QLabel* lbl2;
    QLineEdit* edtJobUrl;
    QCheckBox* chkDoau;
    QLabel* lbl3;
    QLabel* Label1;
    QPushButton* btnSave;
    QPushButton* btnDelete;
    QPushButton* btnCancel;

    static constexpr int kClientWidth = 672;
    static constexpr int kClientHeight = 382;

    // 1 + the number of sites; the text of a cell, row 0 being the header row.
    int gridRowCount() const;
    QString gridCell(int column, int row) const;
    // The current row: 0 for the header row (no site row chosen), else the site's row.
    int gridRow() const;
    void setGridRow(int row);

    // Where centred text starts in a cell: half the free room on each axis,
    // rounded toward zero (negative when the text is larger than the cell).
    static QPoint centredTextOffset(QSize cell, QSize text);

public slots:
    void FormShow();
    void showDataGrid();
    void btnSaveClick();
    void btnDeleteClick();
    void grdJobUrlClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool edtJobNameKeyPress(QKeyEvent* event);
    bool edtJobUrlKeyPress(QKeyEvent* event);
    void clearFields();

    bool quiet_ = false; // current-row changes made by code, not by the user
};
