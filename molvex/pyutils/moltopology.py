"""Molecular graphs of conformer ensembles, built from their geometry with networkx."""
