// Whole pages moving between documents: pages of another PDF file inserted into a document, a
// page of another file imported as a standalone page, image files put on pages of their own,
// and a list of PDF files, portfolios and images joined into one document; and a re-save that
// rewrites every page of a file. Pages are copied with the object import (each source object
// once per target, limited to the copied pages so nothing else is dragged along), internal
// links are kept through page-link identifiers, and the source's outline comes along as one
// "Bookmarks from" branch. Source documents stay open in the target's opened-documents list
// until the target is freed, because copied streams read from them. Errors are those of the
// failing step; a join that fails frees everything it made and returns null. One thread per
// document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPPage;
struct IPGState;

// Width and height in points of a page made for an image.
constexpr float IP_IMAGE_PAGE_WIDTH = 594;
constexpr float IP_IMAGE_PAGE_HEIGHT = 828;
// Pages a join adds before it saves what it has to a temporary file and continues from there.
constexpr int32_t IP_JOIN_FLUSH_PAGES = 100;

// Appends an empty page of width x height points (also to a document without pages). 0 or the
// error.
int ipDocAppendBlankPage(IPDoc* doc, float width, float height);
// Saves a new one-page blank PDF of width x height points to the path (the template of image
// joins, the stand-in of a portfolio's placeholder); scratch: the path is a temporary file of
// the program's own, not synced to the disk (ipDocSaveScratch). 0 or the error.
int ipDocSaveBlank(const char* path, float width, float height, int scratch = 0);
// A new page record of the target (with one use, not in its page sequence) copied from the
// source's page; null with the error.
IPPage* ipDocCopyPageFrom(IPDoc* target, IPDoc* source, IPPage* sourcePage, int keepDests);
IPPage* ipDocCopyPage(IPDoc* target, IPDoc* source, int32_t index, int keepDests);
// Inserts source pages first..last (-1 and -1: all) of the PDF file after page position (before
// it with the before flag); *firstInserted receives the index of the first new page. 0, 31 when
// cancelled, or the error.
int ipDocInsertPagesFromFile(IPDoc* target, const char* path, int32_t position, int before, int32_t* firstInserted,
                             int32_t first, int32_t last, int markModified);
// Page index of the source as a standalone page of the target (held until the target is freed).
IPPage* ipDocImportPageFrom(IPDoc* target, IPDoc* source, int32_t index, int invalidateStructure);
// As ipDocImportPageFrom for a file, opened once per target.
IPPage* ipDocOpenSourceDoc(IPDoc* target, const char* path, int32_t index, int invalidateStructure);
// Places page sourceIndex of the record's sourcePath onto page targetIndex of its targetDoc
// (content moved into the target, transformed into targetRect by the kind, after an extra
// rotation); the source is imported once per record. option is the no-transform flag. 0 or
// the error.
struct PlacePageInfo;
int ipDocPlacePageFromFile(PlacePageInfo* info, int option);
// Puts the image file (JPEG, PNG, TIFF or BMP) on a new last page of 594 x 828 points, or on
// page 0 with useFirstPage, fitted into the CropBox; the CropBox becomes the image's bounds.
// 0 or the reader's error.
int ipDocInsertImagePage(IPDoc* doc, const char* path, int useFirstPage, IPGState* gstate);
// Converts a picture file (JPEG, PNG, TIFF or BMP, read by the image readers) into a new
// temporary one-page PDF (its name, ending ".pdf", in out: KVO_PATH_SIZE bytes): the page of
// ipDocInsertImagePage, its CropBox the picture's bounds; the caller deletes the file. 0, or the reader's error (14 for a file that
// is no picture these readers take) with out empty and no file left.
#include <cstddef>
int ipConvertImageToPDF(const char* path, char* out, size_t size);
// Least image insertion: the image file as an image XObject drawn on the page, fitted (aspect
// kept, centred) into the frame; *placed receives its bounds. 0 or the error.
struct KVORect;
int ipPageInsertImage(IPPage* page, const char* path, const KVORect* frame, KVORect* placed);
// Joins the files (PDFs, portfolios, images) in order; the template (a PDF whose page 0 is a
// blank page) starts the result when the first file is an image or a portfolio. The joined
// document, or null with the error (naming the file that failed).
IPDoc* ipDocJoinFiles(const char* const* paths, int32_t count, const char* templatePath, IPGState* gstate,
                      int markModified);
// Opens the source, marks every page modified and saves it to the output with font subsetting,
// unused-resource removal and optimisation switched off. 0 or the error.
int ipDocResave(const char* sourcePath, const char* outputPath);
int ipDocResaveW(const char16_t* sourcePath, const char16_t* outputPath);
