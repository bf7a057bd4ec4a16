; The `!nex pc` label is only local to this object.
    DEVICE zxnext
    !nex pc begin
    SECTION code
begin:
    ret
