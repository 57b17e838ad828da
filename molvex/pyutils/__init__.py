"""Python helpers that the compiled ensemble calls back into."""
