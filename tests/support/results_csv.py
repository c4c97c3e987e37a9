"""The results files as the checks read them back: RFC 4180 records, each row a dict."""
import csv


def rows(path):
    """The rows of the CSV file at PATH under its header row; fails unless every record ends in
    CRLF and every row has the header's width."""
    with open(path, newline="") as f:
        raw = f.read()
    assert raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", ""), f"{path}: not CRLF records"
    with open(path, newline="") as f:
        records = list(csv.reader(f, strict=True))
    assert all(len(r) == len(records[0]) for r in records), f"{path}: ragged rows"
    return [dict(zip(records[0], r)) for r in records[1:]]
